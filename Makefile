# The two commands of the README: `make play` and `make test`. Both install
# what is missing, build, and run.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build play test package sanitize bench fuzz balance clean web test-web

all: build

# Everything the project builds, tests and checks with; `make play` needs
# only the game's own part of it.
deps:
	@tools/install-deps --test

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DNINEFOLD_WERROR=ON $(CMAKE_FLAGS)

# The tests are configured in, whatever a first `make play` found.
build: deps
	cmake -S . -B $(BUILD) -G Ninja -DNINEFOLD_WERROR=ON -DNINEFOLD_TESTS=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# What playing and building the game need, and the game alone: no tests,
# benchmarks or fuzzers.
play:
	@tools/install-deps
	@$(MAKE) --no-print-directory $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target ninefold
	./$(BUILD)/ninefold

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

# The Debian package (build/ninefold_VERSION_ARCH.deb), checked by lintian
# and the desktop and AppStream validators.
package: build
	@tools/install-deps --package
	cd $(BUILD) && cpack -G DEB
	tools/check-package $(BUILD)

# AddressSanitizer + UndefinedBehaviorSanitizer over the whole suite, then
# ThreadSanitizer over the networking tests.
sanitize: deps
	cmake -S . -B build-asan -G Ninja -DNINEFOLD_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DNINEFOLD_SANITIZE=address,undefined
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) --timeout 600
	cmake -S . -B build-tsan -G Ninja -DNINEFOLD_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DNINEFOLD_SANITIZE=thread
	cmake --build build-tsan -j $(JOBS) --target ninefold_net_tests
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -L net --timeout 600

# libFuzzer targets built with clang, each run FUZZ_SECONDS from the inputs
# kept under tests/fuzz/corpus.
FUZZ_SECONDS ?= 60
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DNINEFOLD_WERROR=ON -DNINEFOLD_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-fuzz -j $(JOBS) --target fuzz_ShapeTable fuzz_CsvText fuzz_PlayerSlot fuzz_TcpStream
	tools/fuzz-run build-fuzz $(FUZZ_SECONDS)

# The balancing report: BALANCE_GAMES games of the built-in player (or
# BALANCE_PLAYER=random) on the tables in BALANCE_TABLES, summary on the
# terminal and the page in $(BUILD)/balance/index.html.
BALANCE_GAMES ?= 1000
BALANCE_SEED ?= 1
BALANCE_PLAYER ?= builtin
BALANCE_TABLES ?= assets/Excels
# A folder of tables to compare with (BALANCE_BASELINE=shipped for the shipped ones).
BALANCE_BASELINE ?=
BALANCE_DIR ?= $(BUILD)/balance
balance: build
	@tools/install-deps --report
	./$(BUILD)/ninefold --balance $(BALANCE_GAMES) --seed $(BALANCE_SEED) --player $(BALANCE_PLAYER) \
	  --tables $(BALANCE_TABLES) --report $(BALANCE_DIR) \
	  $(if $(BALANCE_BASELINE),--baseline $(if $(filter shipped,$(BALANCE_BASELINE)),,$(BALANCE_BASELINE)))

bench: build
	tools/run-bench $(BUILD)

# The browser build: a static site in build-web/ (see README). The libraries
# are built once per machine into a cache by tools/build-web-deps.
WEB_SITE ?= build-web
WEB_BUILD ?= build-web-cmake
export NODE_PATH ?= /usr/share/nodejs

web:
	@tools/install-deps --web
	@prefix=$$(tools/build-web-deps $(JOBS)) && \
	  emcmake cmake -S . -B $(WEB_BUILD) -G Ninja -DNINEFOLD_WERROR=ON -DCMAKE_BUILD_TYPE=MinSizeRel \
	    -DNINEFOLD_WEB_DEPS="$$prefix" -DNINEFOLD_WEB_SITE="$(CURDIR)/$(WEB_SITE)" >/dev/null
	cmake --build $(WEB_BUILD) -j $(JOBS)

# Plays the site in the system Chromium, as a phone, through its touch events.
test-web: web
	@cd tests/web && { [ node_modules/.package-lock.json -nt package-lock.json ] || \
	  PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error; }
	node tests/web/web_test.mjs $(WEB_SITE) $(WEB_BUILD)/web-test
	node tests/web/daily_test.mjs $(WEB_SITE)
	node tests/web/hidden_clear_test.mjs $(WEB_SITE) $(WEB_BUILD)/web-test

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz $(WEB_SITE) $(WEB_BUILD)
