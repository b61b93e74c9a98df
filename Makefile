# Entry points for users and CI. Every target installs what is missing first
# (scripts/setup.sh: Debian packages, as root, without questions).
SHELL := /bin/bash
PRESETS := linux win32 win64
JOBS ?= $(shell nproc)

# test-<preset> and build-<preset> are pattern rules, which make does not apply
# to phony targets, so only the fixed names are listed here.
.PHONY: all setup build test demo bench format clean

all: build

setup:
	@bash scripts/setup.sh

build: $(addprefix build-,$(PRESETS))

build-%: setup
	cmake --preset $* --log-level=WARNING
	cmake --build --preset $*

# The whole suite: native (with AddressSanitizer and UndefinedBehaviorSanitizer),
# then 32- and 64-bit Windows under Wine.
test: setup
	@start=$$(date +%s); \
	for p in $(PRESETS); do \
	  $(MAKE) --no-print-directory test-$$p || exit 1; \
	done; \
	echo "All suites passed in $$(( $$(date +%s) - start )) s."

test-%: build-%
	ctest --preset $* -j $(JOBS)

demo: build-linux build-win32 build-win64
	@bash scripts/demo.sh

# Benchmarks, optimised and run on demand (never part of the tests).
bench: setup
	cmake --preset linux-release --log-level=WARNING
	cmake --build --preset linux-release --target dblib_fetch_benchmark driver_fetch_benchmark
	./build/linux-release/bench/dblib_fetch_benchmark
	./build/linux-release/bench/driver_fetch_benchmark

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
