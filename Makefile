# trovix: `make run` and `make test` do everything on a fresh Debian machine.

BUILD       ?= build
SAN_BUILD   ?= build-sanitize
FUZZ_BUILD  ?= build-fuzz
# How long make fuzz runs each fuzz target, in seconds.
FUZZ_SECONDS ?= 60
BUILD_TYPE  ?= RelWithDebInfo
JOBS        ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DTROVIX_WERROR=ON
endif

PREFIX      ?= /usr/local

# The Windows build: the core, trovix-find and their tests cross-compiled with
# mingw-w64 and run under wine. Its libraries and wine prefix live in
# $(WIN_BUILD)/prefix and $(WIN_BUILD)/wine (scripts/install-windows-deps).
WIN_BUILD   ?= build-windows
WIN_DIR      = $(abspath $(WIN_BUILD))
WIN_FLAGS    = -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
               -DTROVIX_WINDOWS_PREFIX=$(WIN_DIR)/prefix -DTROVIX_WINEPREFIX=$(WIN_DIR)/wine \
               -DTROVIX_BUILD_UI=OFF -DTROVIX_BUILD_BENCH=OFF

# The window for Windows: the whole tree with the Qt window, cross-built in
# $(WIN_GUI_BUILD) against the static Qt that scripts/install-windows-deps --qt
# builds once into $(WIN_QT) (half an hour on two cores), and tested under wine
# in the same wine prefix. make package-windows zips what a Windows user runs.
WIN_GUI_BUILD ?= build-windows-gui
WIN_QT      ?= $(WIN_BUILD)/qt
WIN_GUI_FLAGS = -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
               -DTROVIX_WINDOWS_PREFIX=$(WIN_DIR)/prefix -DTROVIX_WINEPREFIX=$(WIN_DIR)/wine \
               -DTROVIX_WINDOWS_QT=$(abspath $(WIN_QT)) -DTROVIX_BUILD_UI=ON -DTROVIX_BUILD_BENCH=OFF

.PHONY: all deps configure build run test bench sanitize fuzz format format-check install uninstall package clean \
        deps-windows configure-windows windows test-windows \
        deps-windows-gui windows-gui test-windows-gui package-windows

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# trovix reads and writes its files in the current directory: it runs in run/,
# which starts out with the sample settings, so nothing lands in the source tree.
run: build
	@mkdir -p run
	@cp sample-settings.yaml run/sample-settings.yaml
	@scripts/run-trovix $(CURDIR)/$(BUILD)/src/app/trovix run

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

bench: build
	@scripts/run-benchmarks $(BUILD)

sanitize: deps
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTROVIX_SANITIZE=ON -DTROVIX_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS)

# The fuzz targets of fuzz/ built by clang with libFuzzer, ASan and UBSan in
# $(FUZZ_BUILD)/, each run for FUZZ_SECONDS (scripts/run-fuzzers).
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
		-DTROVIX_FUZZ=ON -DTROVIX_BUILD_UI=OFF -DTROVIX_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_settings fuzz_cachefile fuzz_snapshot fuzz_query \
		fuzz_findoptions fuzz_make_seeds
	@ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 scripts/run-fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The C++ sources in the style of .clang-format: format rewrites those that
# differ, format-check names them and fails (.ci/run calls it).
CLANG_FORMAT ?= clang-format-14
format: deps
	git ls-files -z '*.cpp' '*.h' | xargs -0 $(CLANG_FORMAT) -i
format-check: deps
	@git ls-files -z '*.cpp' '*.h' | xargs -0 $(CLANG_FORMAT) --dry-run --Werror

# Installs trovix, trovix-find and their files under PREFIX, the programs
# stripped (DESTDIR is honoured). scripts/install-trovix keeps a record of
# each file where it was written, with its checksum, and of the folders it
# made: $(BUILD)/trovix-installed.txt.
install: build
	scripts/install-trovix install $(BUILD) "$(PREFIX)" $(BUILD)/trovix-installed.txt

# Removes what make install wrote, where it wrote it (DESTDIR included), and
# the folders it made once they are empty. A file changed or replaced since
# is left alone and named; settings and cache files that trovix made for its
# users were never installed and stay.
uninstall:
	scripts/install-trovix uninstall $(BUILD)/trovix-installed.txt

# A Debian package of the installed tree: $(BUILD)/trovix_<version>_<arch>.deb.
package: build
	cd $(BUILD) && cpack -G DEB
	@ls $(BUILD)/trovix_*.deb

deps-windows:
	@scripts/install-windows-deps $(WIN_BUILD)

$(WIN_BUILD)/build.ninja: | deps-windows
	cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(WIN_FLAGS) $(CMAKE_FLAGS)

configure-windows: deps-windows
	cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(WIN_FLAGS) $(CMAKE_FLAGS)

windows: deps-windows $(WIN_BUILD)/build.ninja
	cmake --build $(WIN_BUILD) -j $(JOBS)

test-windows: windows
	@scripts/run-windows-tests $(WIN_BUILD) -j $(JOBS)

deps-windows-gui:
	@JOBS=$(JOBS) scripts/install-windows-deps --qt $(WIN_BUILD)

$(WIN_GUI_BUILD)/build.ninja: | deps-windows-gui
	cmake -S . -B $(WIN_GUI_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(WIN_GUI_FLAGS) $(CMAKE_FLAGS)

windows-gui: deps-windows-gui $(WIN_GUI_BUILD)/build.ninja
	cmake --build $(WIN_GUI_BUILD) -j $(JOBS)

test-windows-gui: windows-gui
	@scripts/run-windows-tests $(WIN_GUI_BUILD) -j $(JOBS)

# trovix-<version>-windows-x64.zip in $(WIN_GUI_BUILD): trovix.exe and
# trovix-find.exe (static: no DLL beside them), the sample settings, README
# and LICENSE, and in share/ the manual and the sample where trovix.exe looks.
package-windows: windows-gui
	@scripts/package-windows $(WIN_GUI_BUILD)

# Keeps the Qt for Windows in $(WIN_QT), which takes half an hour to build:
# rm -rf $(WIN_BUILD) removes it too.
clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD) $(WIN_GUI_BUILD)
	if [ -d $(WIN_BUILD) ]; then find $(WIN_BUILD) -mindepth 1 -maxdepth 1 ! -path $(WIN_QT) -exec rm -rf {} +; fi
