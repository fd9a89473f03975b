# The project's interface: setup, build, run, test.
SHELL := /bin/bash
.DEFAULT_GOAL := build

.PHONY: setup build build-page serve-page build-page-hosttest build-host build-host-test run package install test test-page test-e2e test-host test-package bench bench-host clean

setup:
	@bash scripts/setup.sh

build-page: setup
	npx vite build

# The page alone, for a plain browser: built, then served on 127.0.0.1 with its address printed
# (PORT=0, the default, takes a free port).
PORT ?= 0
serve-page: build-page
	node scripts/serve-dist.mjs $(PORT)

# The desktop host: CMake into build/ (release) and build/test/ (test build: loopback stand-ins
# in the HTTP allow list, scripted dialog answers, a request log). The release build embeds the
# fresh dist/, the test build dist-hosttest/.
build-host: build-page
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKELVADO_UNIT_TESTS=OFF
	cmake --build build -j4 --target kelvado

# The test build embeds a variant of the page that hands HostBridge to WebDriver scripts.
build-page-hosttest: setup
	npx vite build --mode hosttest --outDir $(CURDIR)/dist-hosttest

build-host-test: build-page build-page-hosttest
	cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVADO_TEST_BUILD=ON
	cmake --build build/test -j4

build: build-page build-host

run: build
	./build/kelvado

# The Debian package of the release build, into build/; its dependencies come from dpkg-shlibdeps.
package: build-host
	rm -f build/*.deb
	cmake --build build --target package

# The package's files without a package: `make install PREFIX=/usr DESTDIR=/tmp/root`.
PREFIX ?= /usr/local
install: build-host
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

test-page: setup
	npx tsc --noEmit -p tsconfig.json
	npx vitest run

test-e2e: build-page
	npx vitest run --config e2e/vitest.config.ts

test-host: build-host-test
	cd build/test && ctest --output-on-failure -j4
	bash e2e/host/run.sh

test-package: package
	bash e2e/package/run.sh

test: build test-page test-e2e test-host test-package

# Page benchmarks in chromium (figures printed; no pass/fail on speed).
bench: build-page
	npx vitest run --config bench/vitest.config.ts
	npx vitest bench --run bench/write-files.bench.ts
	node bench/explorer.bench.mjs
	node bench/explorer-app.bench.mjs

bench-host: build-host build-host-test
	cmake --build build/test -j4 --target host_bare_window host_direct_writes
	bash bench/host-bench.sh

clean:
	rm -rf dist dist-hosttest build
