# One command to try it, one to test it. Each installs what is missing first.
PRESETS := native win64 win32
export WINEPREFIX := $(CURDIR)/build/wineprefix
export WINEDEBUG := -all
# Reproducible builds: every link takes the commit's time, not the clock's.
ifeq ($(origin SOURCE_DATE_EPOCH),undefined)
SOURCE_DATE_EPOCH := $(shell git log -1 --format=%ct 2>/dev/null)
endif
ifneq ($(SOURCE_DATE_EPOCH),)
export SOURCE_DATE_EPOCH
endif

.PHONY: all deps build compile check test demo dist release shipped-win64 shipped-win32 build-linux install fuzz bench sanitize format clean win32-runner remove-win32-runner $(addprefix build-,$(PRESETS))

all: build

# The clang-format that make test checks with comes with the rest.
deps:
	@tools/install-deps.sh
	@tools/format.sh --install

build: deps $(addprefix build-,$(PRESETS))

$(addprefix build-,$(PRESETS)): build-%:
	@test -f build/$*/build.ninja || cmake --preset $* >/dev/null
	cmake --build --preset $*

# Every preset built, no test run: a change that breaks a Windows-only file
# (a test under Wine, the 32-bit build) shows here in a minute. Every preset
# is built as far as it goes, so one run shows every error.
compile: deps
	@status=0; for p in $(PRESETS); do \
	  echo "== $$p"; \
	  { test -f build/$$p/build.ninja || cmake --preset $$p >/dev/null; } && \
	  cmake --build --preset $$p -- -k 0 || status=1; \
	done; \
	[ $$status -eq 0 ] || echo "make compile: some preset did not build (see above)"; exit $$status

# One area's loop, natively: make check AREA=typer builds the native preset and
# runs the tests of that area (its label: reader, typer, corrector, forms, sim,
# bindings, packaging, runner, format); without AREA every native test. Once
# the preset is configured it leaves the package check to the other targets.
check: $(if $(wildcard build/native/build.ninja),,deps) build-native build-linux
	@labels=$$(ctest --preset native --print-labels | sed -n 's/^  //p'); \
	if [ -n "$(AREA)" ] && ! printf '%s\n' $$labels | grep -qx '$(AREA)'; then \
	  echo "make check: no native test is labelled $(AREA); the labels are:" $$labels; exit 2; fi
	ctest --preset native -j2 $(if $(AREA),-L '^$(AREA)$$')

# A private Wine prefix, made once before tests run side by side in it. Its
# server must be gone before the tests start theirs on the virtual display.
build/wineprefix/system.reg:
	@mkdir -p build
	@echo "Preparing the Wine prefix (first run only)"
	@cmake/wine-run.sh wineboot -i >/dev/null 2>&1 || true
	@cmake/wine-server.sh -k >/dev/null 2>&1 || true
	@cmake/wine-server.sh -w >/dev/null 2>&1 || true

test: build build-linux build/wineprefix/system.reg
	@tools/run-tests.sh $(PRESETS)

demo: deps build-native build-win64 build/wineprefix/system.reg
	@tools/demo.sh

# Signed with SIGN_PKCS12=<file.p12> SIGN_PASSWORD_FILE=<file> [SIGN_TIMESTAMP_URL=<url>].
dist: deps shipped-win64 shipped-win32 build-linux
	@tools/dist.sh

# dist as a release: fails without the certificate (the same SIGN_ variables).
release: deps shipped-win64 shipped-win32 build-linux
	@SIGN_REQUIRED=1 tools/dist.sh

# The shipped files of a preset only (the target "shipped"), not its tests.
shipped-win64 shipped-win32: shipped-%:
	@test -f build/$*/build.ninja || cmake --preset $* >/dev/null
	cmake --build --preset $* --target shipped

# The Linux library and tool as shipped: a release build of their own.
build-linux:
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
	@cmake/win32-runner.sh setup

remove-win32-runner:
	@cmake/win32-runner.sh remove

# This checkout's 32-bit Wine server ends first (and a mount of the checkout
# an older runner left in the runner's folder goes).
clean:
	@cmake/win32-runner.sh unmount
	rm -rf build dist
