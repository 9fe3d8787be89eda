// The page's keys are the window's: each key press is looked up in the
// window's key table (window_keys.js, written from live/window_keys.cpp by
// the page's build), by the key's USB HID usage ID, which is what the table
// names keys by. A key the table does not take reaches the demo.
import { WindowKeys } from './window_keys.js';

// KeyboardEvent.code to its USB HID usage ID (keyboard page), for the keys
// of a PC keyboard.
const Usages = (() => {
    const usages = {
        Enter: 40, Escape: 41, Backspace: 42, Tab: 43, Space: 44, Minus: 45, Equal: 46,
        BracketLeft: 47, BracketRight: 48, Backslash: 49, Semicolon: 51, Quote: 52,
        Backquote: 53, Comma: 54, Period: 55, Slash: 56, CapsLock: 57, PrintScreen: 70,
        ScrollLock: 71, Pause: 72, Insert: 73, Home: 74, PageUp: 75, Delete: 76, End: 77,
        PageDown: 78, ArrowRight: 79, ArrowLeft: 80, ArrowDown: 81, ArrowUp: 82, NumLock: 83,
        NumpadDivide: 84, NumpadMultiply: 85, NumpadSubtract: 86, NumpadAdd: 87,
        NumpadEnter: 88, Numpad0: 98, NumpadDecimal: 99, IntlBackslash: 100, ContextMenu: 101,
        ControlLeft: 224, ShiftLeft: 225, AltLeft: 226, MetaLeft: 227, ControlRight: 228,
        ShiftRight: 229, AltRight: 230, MetaRight: 231,
    };
    for (let i = 0; i < 26; ++i) usages[`Key${String.fromCharCode(65 + i)}`] = 4 + i;
    for (let i = 1; i <= 9; ++i) usages[`Digit${i}`] = 29 + i;
    usages.Digit0 = 39;
    for (let i = 1; i <= 12; ++i) usages[`F${i}`] = 57 + i;
    for (let i = 1; i <= 9; ++i) usages[`Numpad${i}`] = 88 + i;
    return usages;
})();

// The table's row for a key event, or null. A press needs the modifiers its
// row names and is found with others held too. A press named by the
// character it types ("?") is also found by that character, wherever the
// keyboard's layout puts it.
export function FindKey(event) {
    const usage = Usages[event.code];
    for (const key of WindowKeys) {
        for (const press of key.presses) {
            if (usage !== undefined && press.usage === usage && (event.altKey || !press.alt) &&
                (event.shiftKey || !press.shift)) return key;
        }
    }
    for (const key of WindowKeys) {
        for (const press of key.presses) {
            if (press.name.length === 1 && press.name === event.key && !event.ctrlKey && !event.altKey) return key;
        }
    }
    return null;
}

// What the page does differently from the window, said the page's way.
const PageHelp = {
    SavePicture: 'save the picture on screen as a PNG (a download)',
};

// The key list as the page shows it: [names, what it does].
export function KeyList() {
    return WindowKeys.map((key) => [key.names, PageHelp[key.action] || key.help]);
}

// True when the focus is on a control that takes Space and Enter itself
// (a button): the global keys then leave those alone.
export function FocusTakes(event) {
    const focused = document.activeElement;
    if (!focused || focused === document.body) return false;
    const control = focused.matches('button, input, select, textarea, a[href]');
    return control && (event.code === 'Space' || event.code === 'Enter' || event.code === 'NumpadEnter');
}

// The start screen's one line on the keys, from the table: the keys a new
// viewer wants first, and where the rest are.
export function KeysLine() {
    const names = (action) => {
        const key = WindowKeys.find((row) => row.action === action);
        return key ? key.names : null;
    };
    const parts = [
        [['TogglePause'], 'pauses'], [['SeekBack', 'SeekForward'], '5 s'],
        [['PreviousScene', 'NextScene'], 'scenes'], [['KeyList'], 'all keys'],
    ];
    const said = [];
    for (const [actions, what] of parts) {
        const keys = actions.map(names);
        if (keys.every((key) => key !== null)) said.push(`${keys.join(' ')} ${what}`);
    }
    return said.join(' · ');
}
