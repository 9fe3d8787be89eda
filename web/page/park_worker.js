// The parking worker: a module instance of its own (so its own copy of the
// demo's state) runs the whole show quietly for the page's seed and song and
// posts what it finds as it finds it: each scene's start state (the player's
// seeks start from them), the poster picture and the show's end
// (web/page_park.cpp).
// A program that cannot be loaded (the page went away or was restarted
// while it loaded, the network failed) is a failed parking the page handles,
// not an error of its own.
let loaded = true;
try {
    importScripts('qelth.js');
} catch (error) {
    loaded = false;
    postMessage({ done: { status: 1, message: `qelth: the parking worker could not load the program (${error.message})` } });
}

onmessage = async (event) => {
    if (!loaded) return;
    const { program, song, seed } = event.data;
    const page = {
        parked: (scene, name, sample, state) =>
            postMessage({ parked: { scene, name, sample, state } }, [state.buffer]),
        showEnd: (retrace, sample) => postMessage({ end: { retrace, sample } }),
        rows: (rows) => postMessage({ rows }, [rows.buffer]),
        poster: (sample, rgba) => postMessage({ poster: { sample, rgba } }, [rgba.buffer]),
        end: (status, message) => postMessage({ done: { status, message } }),
        consoleLine: () => {},
    };
    const module = await createQelth({
        instantiateWasm: (imports, receive) => {
            WebAssembly.instantiate(program, imports).then((instance) => receive(instance, program));
            return {};
        },
        page,
        print: () => {},
        printErr: (text) => console.warn(text),
    });
    if (song) module.FS.writeFile('exel.s3m', song);
    module.ccall('qelth_run', null, ['number', 'number', 'number', 'string', 'string'],
        [4, seed.seeded ? 1 : 0, seed.seed, '', '']);
};
