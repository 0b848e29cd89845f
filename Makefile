# Thin wrapper over CMake: `make run` and `make test` install what is missing first.
BUILD ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-release
BENCH_RUNS ?= 5
JOBS ?= $(shell nproc)
DEMO_OUT ?= $(CURDIR)/demo-output

.PHONY: all deps configure build run test test-asan check32 bench format clean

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

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DLYRNIX_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# The application compiled for a 32-bit target, where the records must have the phone's layout.
check32: deps
	@cmake -S . -B build-m32 -DLYRNIX_APP_ONLY=ON -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_C_FLAGS=-m32 >/dev/null
	@cmake --build build-m32 -j $(JOBS)

# The benchmark runs on a release build of its own.
bench: deps
	@cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BENCH_BUILD) --target lyrnix_bench bench_fixtures -j $(JOBS)
	@$(BENCH_BUILD)/bench/lyrnix_bench $(BENCH_RUNS)

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	@rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) build-m32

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
