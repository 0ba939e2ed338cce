# Thin wrapper over CMake. `make run` and `make test` install what a fresh
# Debian machine lacks (tools/setup.sh), configure once, build and go.
BUILD ?= build
FUZZ_BUILD ?= build-fuzz
JOBS  ?= 2

.PHONY: setup configure build run test bench peers soak soak-receiver fuzz fuzz-build package clean

setup:
	@sh tools/setup.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: setup $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j$(JOBS)

run: build
	cd data && ../$(BUILD)/app/kelvo

# Every test, then each fuzz target for 10 seconds.
test: build fuzz-build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS)
	cd $(FUZZ_BUILD) && ctest --output-on-failure -j$(JOBS)

bench: build
	cd data && ../$(BUILD)/bench/kelvo_bench
	$(BUILD)/bench/kelvo_fft_bank_bench
	$(BUILD)/bench/kelvo_reduction_bench

# kelvo-ephem beside swetest and the Swiss Ephemeris: a call, rows, events.
peers: build
	sh bench/peers.sh $(BUILD)

# kelvo-ephem --serve for SOAK_SECONDS (default 600) with a client on its
# stream: memory flat, CPU below 2 % of a core; then --serve --receiver (the
# simulated sky at 2 MS/s) with two clients: memory flat, every spectrum
# sent, the CPU stated.
SOAK_SECONDS ?= 600
soak: build
	cd data && ../$(BUILD)/bench/kelvo_serve_soak $(SOAK_SECONDS)
	cd data && ../$(BUILD)/bench/kelvo_serve_soak $(SOAK_SECONDS) --receiver

# The receiver in the window for SOAK_SECONDS at 10 MS/s from the simulated
# sky: no overflow, no drop, memory flat.
soak-receiver: build
	cd data && ../$(BUILD)/bench/kelvo_receiver_soak $(SOAK_SECONDS)

# The fuzz targets: clang, libFuzzer, ASan and UBSan (no windows).
$(FUZZ_BUILD)/CMakeCache.txt:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	      -DCMAKE_CXX_COMPILER=clang++ -DKELVO_FUZZ=ON

fuzz-build: setup $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j$(JOBS)

# Each fuzz target for FUZZ_SECONDS (default 600) under ASan and UBSan.
FUZZ_SECONDS ?= 600
fuzz: fuzz-build
	FUZZ_BUILD=$(FUZZ_BUILD) sh tools/fuzz.sh $(FUZZ_SECONDS)

# A Debian package of the installation (build/kelvo_*.deb).
package: build
	@sh tools/setup.sh package
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD)
