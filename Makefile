# make run   - install what is missing, build, and run Voltaro against the simulated dongle
# make test  - install what is missing, build (optimised and with sanitizers), and run every test
# make format
# make screenshots - render the windows and components, light and dark, to build/screenshots/
# make fuzz  - build the fuzz targets with clang and libFuzzer and run each for FUZZ_SECONDS

JOBS ?= $(shell nproc)
SIM_ARGS ?= --speed 60 --sim-level 50 --sim-limit 80

FUZZ_SECONDS ?= 600
FUZZ_JOBS ?= 3

.PHONY: all deps build build-test test run format clean screenshots fuzz

all: build

deps:
	bash scripts/install-deps

build: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOLTARO_BUILD_TESTS=OFF
	cmake --build build -j $(JOBS)

build-test: deps
	cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVOLTARO_SANITIZE=ON \
		-DVOLTARO_MONTH_PROGRAM=$(if $(wildcard build/src/voltaro),$(CURDIR)/build/src/voltaro,)
	cmake --build build-test -j $(JOBS)

# The chaos worlds' simulated months run the optimised program: build it before the tests.
test: build
	$(MAKE) build-test
	cd build-test && ctest --output-on-failure -j $(JOBS)

run: build
	./build/src/voltaro --simulate $(SIM_ARGS)

screenshots: build
	QT_QPA_PLATFORM=offscreen ./build/src/voltaro-screenshots build/screenshots

fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(FUZZ_JOBS) bash scripts/fuzz

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-test build-fuzz
