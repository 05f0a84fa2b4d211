# Wrappers for the two things most people want. Both install what is missing first.
.PHONY: run test build bench

build:
	./scripts/install-deps
	cmake --preset default
	cmake --build --preset default

run: build
	./build/tessary

test: build
	ctest --preset default --output-on-failure

bench: build
	cmake --build --preset default --target url_bench
	./build/bench/url_bench
