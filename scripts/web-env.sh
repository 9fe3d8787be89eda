# Sourced by the web build scripts: puts Debian's emscripten in a state that
# works offline and without writing outside the build folder.
#   WEB_BUILD_DIR  the page's build folder (absolute)
# emcc's node helpers need Debian's node modules (acorn) on the search path;
# the output's node runs need the old fetch (Node 20's fails on file URLs);
# the system cache is frozen, so emcc gets a writable one of its own.
: "${WEB_BUILD_DIR:?}"
export NODE_PATH=/usr/share/nodejs
export EM_CONFIG="$WEB_BUILD_DIR/emscripten.config"
export EM_CACHE="$WEB_BUILD_DIR/emcache"
if [ ! -f "$EM_CONFIG" ]; then
    mkdir -p "$WEB_BUILD_DIR"
    sed -e '/^FROZEN_CACHE/d' /usr/share/emscripten/.emscripten >"$EM_CONFIG.new"
    printf "\nCACHE = '%s'\n" "$EM_CACHE" >>"$EM_CONFIG.new"
    mv "$EM_CONFIG.new" "$EM_CONFIG"
fi
if [ ! -f "$EM_CACHE/sysroot_install.stamp" ]; then
    # The system's prebuilt libraries, copied once, so emcc builds only the
    # variants it lacks.
    rm -rf "$EM_CACHE.new"
    cp -r /usr/share/emscripten/cache "$EM_CACHE.new"
    rm -f "$EM_CACHE.new/cache.lock"
    rm -rf "$EM_CACHE"
    mv "$EM_CACHE.new" "$EM_CACHE"
fi
