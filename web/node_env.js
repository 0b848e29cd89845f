// The command-line program under Node sees the process's own environment
// (its home, XDG folders), not Emscripten's made-up one.
Module.preRun = [].concat(Module.preRun || [], () => Object.assign(ENV, process.env));
