# Shorthands for the scripts in scripts/.
.PHONY: build run test bench fuzz

build:
	./scripts/build

run:
	./scripts/run

test:
	./scripts/test

bench: build
	cmake --build --preset default --target url_bench
	./build/bench/url_bench

fuzz:
	./scripts/fuzz
