# One command to try it, one to test it. Each installs what is missing first.
PRESETS := native win64 win32
# The ARM boards' release builds, their tests under qemu-user.
ARM_PRESETS := linux-aarch64 linux-armhf
export WINEPREFIX := $(CURDIR)/build/wineprefix
export WINEDEBUG := -all
# Reproducible builds: every link takes the commit's time, not the clock's.
ifeq ($(origin SOURCE_DATE_EPOCH),undefined)
SOURCE_DATE_EPOCH := $(shell git log -1 --format=%ct 2>/dev/null)
endif
ifneq ($(SOURCE_DATE_EPOCH),)
export SOURCE_DATE_EPOCH
endif

.PHONY: all deps cmake-version build compile check test demo dist release shipped-win64 shipped-win32 build-linux install fuzz bench sanitize format clean win32-runner remove-win32-runner $(addprefix build-,$(PRESETS) $(ARM_PRESETS))

all: build

# The clang-format that make test checks with comes with the rest.
deps:
	@tools/install-deps.sh
	@tools/format.sh --install

# The presets need CMake 3.25: an older one takes a preset's name for a
# source folder. Said plainly before anything is configured.
cmake-version:
	@v=$$(cmake --version 2>/dev/null | sed -n '1s/^cmake version //p'); \
	if [ -z "$$v" ] || [ "$$(printf '%s\n' 3.25 "$$v" | sort -V | head -n 1)" != 3.25 ]; then \
	  echo "The build needs CMake 3.25 or later (for its presets); this machine has $${v:-none}." >&2; \
	  echo "Debian 11 has it in bullseye-backports (apt install -t bullseye-backports cmake)." >&2; \
	  exit 1; \
	fi

# The ARM trees build in the background while the other presets build, each
# with its log in build/, shown when it fails.
build: deps
	@mkdir -p build; status=0 pids=""; \
	for p in $(ARM_PRESETS); do \
	  { $(MAKE) --no-print-directory build-$$p >build/$$p-build.log 2>&1 || \
	    { echo "== $$p did not build:"; cat build/$$p-build.log; exit 1; }; } & pids="$$pids $$!"; \
	done; \
	$(MAKE) --no-print-directory $(addprefix build-,$(PRESETS)) || status=1; \
	for pid in $$pids; do wait $$pid || status=1; done; \
	[ $$status -eq 0 ] && echo "== built $(ARM_PRESETS) (logs in build/)"; exit $$status

$(addprefix build-,$(PRESETS) $(ARM_PRESETS)): build-%: cmake-version
	@test -f build/$*/build.ninja || cmake --preset $* >/dev/null
	cmake --build --preset $*

# Every preset built, no test run: a change that breaks a Windows-only file
# (a test under Wine, the 32-bit build) shows here in a minute. Every preset
# is built as far as it goes, so one run shows every error.
compile: deps cmake-version
	@status=0; for p in $(PRESETS) $(ARM_PRESETS); do \
	  echo "== $$p"; \
	  { test -f build/$$p/build.ninja || cmake --preset $$p >/dev/null; } && \
	  cmake --build --preset $$p -- -k 0 || status=1; \
	done; \
	[ $$status -eq 0 ] || echo "make compile: some preset did not build (see above)"; exit $$status

# One area's loop, natively: make check AREA=typer builds the native preset and
# runs the tests of that area (its label: reader, typer, corrector, forms, sim,
# bindings, packaging, runner, format); without AREA every native test. Once
# the preset is configured it leaves the package check to the other targets.
# It builds what the area's tests take from other builds: the release Linux
# build, and for the native tests that pack the Windows DLLs (the bindings'
# packages) ZXD25 of the win64 and win32 presets; when that cannot be built,
# those tests are skipped with a line saying what to build.
CHECK_WINDOWS_AREAS := bindings
CHECK_WINDOWS_TARGET := ZXD25
CHECK_WINDOWS_TESTS := ^bindings_(python_wheels_windows|csharp_package|csharp_package_layout|csharp_package_consumer|csharp_driver_missing)$$
check: $(if $(wildcard build/native/build.ninja),,deps) build-native build-linux
	@labels=$$(ctest --preset native --print-labels | sed -n 's/^  //p'); \
	if [ -n "$(AREA)" ] && ! printf '%s\n' $$labels | grep -qx '$(AREA)'; then \
	  echo "make check: no native test is labelled $(AREA); the labels are:" $$labels; exit 2; fi
	@skip=; \
	if [ -z "$(AREA)" ] || printf '%s\n' $(CHECK_WINDOWS_AREAS) | grep -qx '$(AREA)'; then \
	  for p in win64 win32; do \
	    { test -f build/$$p/build.ninja || cmake --preset $$p >/dev/null; } && \
	      cmake --build --preset $$p --target $(CHECK_WINDOWS_TARGET) || skip=1; \
	  done; \
	fi; \
	if [ -n "$$skip" ]; then \
	  echo "make check: skipping the tests that pack the Windows DLLs ('$(CHECK_WINDOWS_TESTS)'):" \
	    "build ZXD25 of both Windows presets first (cmake --preset win64 && cmake --build --preset win64" \
	    "--target ZXD25, and the same for win32)"; \
	fi; \
	ctest --preset native -j2 $(if $(AREA),-L '^$(AREA)$$') $${skip:+-E '$(CHECK_WINDOWS_TESTS)'}

# A private Wine prefix, made once before tests run side by side in it. Its
# server must be gone before the tests start theirs on the virtual display.
build/wineprefix/system.reg:
	@mkdir -p build
	@echo "Preparing the Wine prefix (first run only)"
	@tools/runners/wine-run.sh wineboot -i >/dev/null 2>&1 || true
	@tools/runners/wine-server.sh -k >/dev/null 2>&1 || true
	@tools/runners/wine-server.sh -w >/dev/null 2>&1 || true

test: build build-linux build/wineprefix/system.reg
	@tools/run-tests.sh $(PRESETS) $(ARM_PRESETS)

demo: deps build-native build-win64 build/wineprefix/system.reg
	@tools/demo.sh

# Signed with SIGN_PKCS12=<file.p12> SIGN_PASSWORD_FILE=<file> [SIGN_TIMESTAMP_URL=<url>].
dist: deps shipped-win64 shipped-win32 build-linux $(addprefix shipped-,$(ARM_PRESETS))
	@tools/dist.sh

# dist as a release: fails without the certificate (the same SIGN_ variables).
release: deps shipped-win64 shipped-win32 build-linux $(addprefix shipped-,$(ARM_PRESETS))
	@SIGN_REQUIRED=1 tools/dist.sh

# The shipped files of a preset only (the target "shipped"), not its tests.
shipped-win64 shipped-win32 $(addprefix shipped-,$(ARM_PRESETS)): shipped-%: cmake-version
	@test -f build/$*/build.ninja || cmake --preset $* >/dev/null
	cmake --build --preset $* --target shipped

# The Linux library and tool as shipped: a release build of their own.
build-linux: cmake-version
	@test -f build/linux/build.ninja || cmake --preset native -B build/linux -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build/linux --target shipped

# The Linux library, header, tool, zxd25.pc, CMake package and udev rule
# under PREFIX (DESTDIR honoured): make install PREFIX=/usr/local.
PREFIX ?= /usr/local
install: build-linux
	DESTDIR="$(DESTDIR)" cmake --install build/linux --prefix "$(PREFIX)"

fuzz: deps
	@tools/install-deps.sh clang libclang-rt-14-dev
	@tools/fuzz.sh

# Exchange cost and polling-cycle timing against the simulated reader; prints only.
bench: deps
	@tools/install-deps.sh libbenchmark-dev
	@test -f build/bench/build.ninja || cmake --preset native -B build/bench -DCMAKE_BUILD_TYPE=Release -DZX_BENCH=ON >/dev/null
	cmake --build build/bench --target zx_bench
	build/bench/bin/zx_bench

# The native suites once more with AddressSanitizer and UBSan.
sanitize: deps
	@test -f build/asan/build.ninja || cmake --preset native -B build/asan -DZX_SANITIZE=ON >/dev/null
	cmake --build build/asan
	ctest --test-dir build/asan -j2 --output-on-failure

# make test fails on a source that is not formatted (tools/format.sh --check).
format:
	@tools/format.sh

# The 32-bit runner (make test sets it up itself; see README). Its chroot is
# shared by every clone on the machine, outside the work tree.
win32-runner: deps
	@tools/runners/win32-runner.sh setup

remove-win32-runner:
	@tools/runners/win32-runner.sh remove

# This checkout's 32-bit Wine server ends first (and a mount of the checkout
# an older runner left in the runner's folder goes).
clean:
	@tools/runners/win32-runner.sh unmount
	rm -rf build dist
