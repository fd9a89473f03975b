# The project's interface: setup, build, run, test.
SHELL := /bin/bash
.DEFAULT_GOAL := build

.PHONY: setup build build-page run test test-page test-e2e bench clean

setup:
	@bash scripts/setup.sh

build-page: setup
	npx vite build

build: build-page

# Until the desktop host exists, the page is served to a browser.
run: build
	node scripts/serve-dist.mjs 5174

test-page: setup
	npx tsc --noEmit -p tsconfig.json
	npx vitest run

test-e2e: build-page
	npx vitest run --config e2e/vitest.config.ts

test: build test-page test-e2e

bench: build-page
	node bench/run.mjs

clean:
	rm -rf dist build
