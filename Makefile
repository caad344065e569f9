# The two commands: `make run` and `make test`. Both install what is missing first.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
CMAKE_BUILD := build/cmake
# The service tests run on PostgreSQL as well as SQLite; OFF leaves PostgreSQL out (on purpose only).
QC_TEST_POSTGRES ?= ON

.PHONY: all deps build ui cpp run test test-cpp test-pg test-unit test-e2e bench clean

all: build

deps: node_modules/.installed

node_modules/.installed: package-lock.json package.json | deps-system
	npm ci --no-audit --no-fund
	@touch $@

.PHONY: deps-system
deps-system:
	@scripts/install-deps.sh

ui: deps
	npm run build

cpp: ui
	cmake -S . -B $(CMAKE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQC_TEST_POSTGRES=$(QC_TEST_POSTGRES) >/dev/null
	cmake --build $(CMAKE_BUILD) -j $(JOBS)

build: cpp

run: build
	scripts/run.sh

test: build
	@set -o pipefail; failed=0; \
	  $(MAKE) --no-print-directory test-cpp || failed=1; \
	  $(MAKE) --no-print-directory test-unit || failed=1; \
	  $(MAKE) --no-print-directory test-e2e || failed=1; \
	  if [ $$failed -ne 0 ]; then echo "some suites failed"; exit 1; fi; echo "all suites passed"

# The service suite on both engines: SQLite, then PostgreSQL on a throwaway cluster the tests start
# themselves. A machine without PostgreSQL fails here with what to install.
test-cpp:
	@set -o pipefail; failed=0; \
	  (cd $(CMAKE_BUILD) && ctest --output-on-failure -j $(JOBS) -LE postgres) || failed=1; \
	  $(MAKE) --no-print-directory test-pg-only || failed=1; \
	  exit $$failed

# The service tests on PostgreSQL alone.
test-pg: build test-pg-only

.PHONY: test-pg-only
test-pg-only:
	@if ! grep -q '^QC_TEST_POSTGRES:BOOL=ON' $(CMAKE_BUILD)/CMakeCache.txt; then \
	  echo "the PostgreSQL tests are switched off in $(CMAKE_BUILD) (make build QC_TEST_POSTGRES=ON)" >&2; exit 1; fi
	cd $(CMAKE_BUILD) && ctest --output-on-failure -j $(JOBS) -L postgres

test-unit:
	npm run test:unit

test-e2e:
	npm run test:e2e
	@$(MAKE) --no-print-directory test-e2e-pg

# One browser file against services on PostgreSQL (a throwaway cluster, removed afterwards).
.PHONY: test-e2e-pg
test-e2e-pg:
	@dir=$(CURDIR)/$(CMAKE_BUILD)/pg-e2e; scripts/pg-test-cluster.sh start $$dir >/dev/null || exit 1; \
	  QC_E2E_PG_DIR=$$dir npx vitest run -c vitest.e2e.config.ts tests/e2e/account-detail.e2e.ts; rc=$$?; \
	  scripts/pg-test-cluster.sh stop $$dir; exit $$rc

# make release VERSION=x.y.z: build, sign and write latest.json (settings: scripts/release.sh)
.PHONY: release
release: deps
	scripts/release.sh "$(VERSION)"

bench: build
	scripts/bench.sh

clean:
	rm -rf build
