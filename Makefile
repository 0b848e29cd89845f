# Thin wrapper over CMake: `make run` and `make test` install what is missing first.
BUILD ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-release
BENCH_RUNS ?= 5
ARM_BUILD ?= build-arm
SIZE_BUILD ?= build-size
JOBS ?= $(shell nproc)
DEMO_OUT ?= $(CURDIR)/demo-output

.PHONY: all deps deps-arm configure build run test test-asan test-arm check32 size bench format clean

all: build

deps:
	@bash scripts/deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only the program: the test suite is not needed to hear the demo.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target lyrnix
	@bash scripts/run_demo.sh $(BUILD)/lyrnix $(DEMO_OUT)

# The decoder's conformance streams, where the tests look for them. Without
# them their tests are left out, and one line at the end says so.
VECTORS ?= $(or $(LYRNIX_VECTORS),$(abspath $(CURDIR)/../shared/vectors))
define run_suite
	@cd $(1) && if [ -d "$(VECTORS)" ]; then ctest --output-on-failure -j $(JOBS); else \
	  ctest --output-on-failure -j $(JOBS) -LE conformance; status=$$?; \
	  echo "Not run: the decoder's $$(ctest -N -L conformance | grep -c 'Test *#') conformance tests," \
	    "for want of the streams in $(VECTORS) (put them there, or name their folder in LYRNIX_VECTORS)"; \
	  exit $$status; fi
endef

test: build
	$(call run_suite,$(BUILD))

# The same suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DLYRNIX_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	$(call run_suite,$(ASAN_BUILD))

# The application compiled for a 32-bit target, where the records must have the phone's layout.
# Compiled only, never linked: no 32-bit libraries needed (Debian's g++-multilib, which
# would link, cannot be installed beside the ARM cross compiler).
check32: deps
	@cmake -S . -B build-m32 -DLYRNIX_APP_ONLY=ON -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_C_FLAGS=-m32 \
		-DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY >/dev/null
	@cmake --build build-m32 -j $(JOBS)

deps-arm: deps
	@bash scripts/deps.sh scripts/packages-arm.txt

# The program and the whole suite cross-built for Debian's armel (the phone's ARMv5TE, soft float)
# against a private sysroot of armel libraries in $(ARM_BUILD), run under qemu-arm. No window.
# Optimised as the x86-64 build but without debug information, which would add 60 % to the
# compile time.
test-arm: deps-arm
	@bash scripts/arm-sysroot.sh $(ARM_BUILD)/armel
	@cmake -S . -B $(ARM_BUILD) -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
		-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/arm-linux-gnueabi.cmake \
		-DLYRNIX_ARM_SYSROOT=$(abspath $(ARM_BUILD))/armel/sysroot -DLYRNIX_WINDOW=OFF >/dev/null
	@cmake --build $(ARM_BUILD) -j $(JOBS)
	$(call run_suite,$(ARM_BUILD))

# The application alone compiled for the phone's ARM926EJ-S, with a size table.
size: deps-arm
	@bash scripts/phone_size.sh $(SIZE_BUILD)

# The benchmark runs on a release build of its own.
bench: deps
	@cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BENCH_BUILD) --target lyrnix_bench bench_fixtures -j $(JOBS)
	@$(BENCH_BUILD)/bench/lyrnix_bench $(BENCH_RUNS)
	@python3 bench/window_bench.py $(BENCH_BUILD)/lyrnix assets/demo/lyrnix-demo.mp3 $(BENCH_RUNS)

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	@rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(ARM_BUILD) $(SIZE_BUILD) build-m32 $(WASM_BUILD) $(WEB_OUT)

# Fuzzing with clang and libFuzzer: each target for FUZZ_SECONDS seconds; a
# finding leaves its input in fuzz/findings/ and fails (see README).
FUZZ_SECONDS ?= 60
.PHONY: fuzz
fuzz: deps
	@FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/fuzz.sh build-fuzz

# ---------------------------------------------------------------- installation
# `make install` puts the program, its desktop entry, icons and manual page
# under PREFIX (DESTDIR stages them elsewhere) and keeps the list of what it
# installed for `make uninstall`; `make deb` builds the Debian package.
PREFIX ?= /usr/local
INSTALLED = $(BUILD)/installed-files.txt

.PHONY: install uninstall deb

install: configure
	@cmake --build $(BUILD) -j $(JOBS) --target lyrnix
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip
	@touch $(INSTALLED)
	@sed 's|^|$(DESTDIR)|' $(BUILD)/install_manifest.txt | sort -u - $(INSTALLED) -o $(INSTALLED)

uninstall:
	@cmake -DMANIFEST=$(INSTALLED) -P cmake/uninstall.cmake

deb: configure
	@cmake --build $(BUILD) -j $(JOBS) --target lyrnix
	@cd $(BUILD) && cpack -G DEB
	@ls $(BUILD)/lyrnix_*.deb

# ---------------------------------------------------------------- the web page
# `make web` builds the page into $(WEB_OUT) with Emscripten (the libraries
# for wasm from Debian's sources, kept by version in ~/.cache/lyrnix and
# gathered in $(WASM_BUILD)/libs); `make serve-web` serves it on localhost,
# in its precompressed copies; `make test-web` tests it in headless Chromium
# against the native build; `make bench-web` measures it (see README).
WASM_BUILD ?= build-wasm
WEB_OUT ?= build-web
WEB_PORT ?= 8000

.PHONY: deps-web web serve-web web-test-deps test-web bench-web

deps-web: deps
	@bash scripts/deps.sh scripts/packages-web.txt

web: deps-web
	@JOBS=$(JOBS) bash scripts/web.sh $(WASM_BUILD) $(WEB_OUT)

serve-web:
	@[ -f $(WEB_OUT)/index.html ] || $(MAKE) --no-print-directory web
	@bash scripts/serve-web.sh $(WEB_OUT) $(WEB_PORT)

# The tests' driver (puppeteer-core, from package.json and its lock) goes
# into the wasm build folder; the browser is Debian's chromium.
web-test-deps: deps-web
	@mkdir -p $(WASM_BUILD)/npm
	@cp tests/web/package.json tests/web/package-lock.json $(WASM_BUILD)/npm/
	@cd $(WASM_BUILD)/npm && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error >/dev/null

test-web: web-test-deps configure
	@JOBS=$(JOBS) bash scripts/web.sh $(WASM_BUILD) $(WEB_OUT) --node
	@cmake --build $(BUILD) -j $(JOBS) --target lyrnix web_reference fixtures
	@LYRNIX_BUILD=$(abspath $(BUILD)) LYRNIX_WASM_BUILD=$(abspath $(WASM_BUILD)) \
		LYRNIX_WEB=$(abspath $(WEB_OUT)) NODE_PATH=$(abspath $(WASM_BUILD))/npm/node_modules \
		node --test tests/web/

# The page's speed and size against the native release build (README).
bench-web: web-test-deps
	@JOBS=$(JOBS) bash scripts/web.sh $(WASM_BUILD) $(WEB_OUT)
	@cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BENCH_BUILD) --target lyrnix bench_fixtures -j $(JOBS)
	@LYRNIX_RELEASE=$(abspath $(BENCH_BUILD)) LYRNIX_WEB=$(abspath $(WEB_OUT)) \
		NODE_PATH=$(abspath $(WASM_BUILD))/npm/node_modules node bench/web_bench.js $(BENCH_RUNS)
