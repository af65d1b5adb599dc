# Wraps CMake. `make run` and `make test` set up a fresh machine first.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all setup configure build run test install install-strip clean sanitize tsan fuzz

all: build

setup:
	@bash scripts/setup.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX)

configure: $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only the program and its fonts: the tests are not needed to run it. The
# virtual printer's PDF lands in $(BUILD)/work/kopran2.pdf.
run: setup configure
	cmake --build $(BUILD) -j $(JOBS) --target kopran2 kopran2_fonts
	@mkdir -p $(BUILD)/work
	@cp -n examples/*.txt $(BUILD)/work/ 2>/dev/null || true
	cd $(BUILD)/work && ../kopran2 vanban.txt

test: setup build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole test suite once more under AddressSanitizer and
# UndefinedBehaviorSanitizer. SANITIZE_TESTS is a ctest -E pattern of tests
# to leave out: by default the crash test, whose deliberate SIGSEGV the
# sanitizer reports and turns into another exit status.
#
# A sanitizer report must fail the run even where a test expects the program
# to fail: the sanitizers exit with a status of their own (SANITIZE_STATUS),
# which no test expects, and every report, from the tests themselves and from
# every program they start, is also written to a log file in
# $(SANITIZE_BUILD)/sanitizer-logs; any log file there fails the run.
SANITIZE_BUILD ?= build-asan
SANITIZE_TESTS ?= ^e2e\.terminal_crash$$
SANITIZE_STATUS ?= 86
SANITIZE_LOGS = $(abspath $(SANITIZE_BUILD))/sanitizer-logs
sanitize: setup
	cmake -S . -B $(SANITIZE_BUILD) -DKOPRAN2_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	rm -rf $(SANITIZE_LOGS) && mkdir -p $(SANITIZE_LOGS)
	cd $(SANITIZE_BUILD) && status=0; \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=$(SANITIZE_STATUS):log_path=$(SANITIZE_LOGS)/asan \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=$(SANITIZE_STATUS):log_path=$(SANITIZE_LOGS)/ubsan \
	  LSAN_OPTIONS=exitcode=$(SANITIZE_STATUS):log_path=$(SANITIZE_LOGS)/lsan \
	  ctest --output-on-failure -j $(JOBS) $(if $(SANITIZE_TESTS),-E '$(SANITIZE_TESTS)') || status=1; \
	  if [ -n "$$(ls -A $(SANITIZE_LOGS))" ]; then \
	    echo "Sanitizer reports:"; cat $(SANITIZE_LOGS)/*; status=1; \
	  fi; \
	  exit $$status

# The tests that run threads, under ThreadSanitizer in a build of their own:
# the glyph source asked from eight threads (GlyphSource), and its first
# question, which loads the glyph module, from eight (GlyphModule), reading ahead (AheadTest, the print jobs and layouts that read a long text
# ahead, TextReader's parts), the conversion's background writer (TanuTest),
# the batch print and conversion of long texts, the faults of files and
# printers met while reading ahead, and the end-to-end runs that print,
# convert or stop a long text. TSAN_TESTS is a ctest -R pattern of those,
# TSAN_SKIP a ctest -E pattern of the ones left out:
# BatchPrintTest.ASignalWhileTheReaderHasStoppedSaysWhereTheJobStopped:
# ThreadSanitizer runs the handler of an asynchronous signal later, at a
# call of its own choosing, and a SIGTERM that comes soon after the job's
# write began to wait on the full pipe is then at times taken from the
# system without the handler ever running, so the job waits for ever (the
# test passes in the other builds). The tests that limit the address space
# (ulimit -v) skip themselves: the shadow memory cannot live within their
# limits. The crash test is not among these: its deliberate SIGSEGV would
# be a report. A report fails the run as in `make sanitize`: its own exit
# status (TSAN_STATUS) and a log file in $(TSAN_BUILD)/tsan-logs.
TSAN_BUILD ?= build-tsan
TSAN_TESTS ?= ^(GlyphSource|GlyphModule|AheadTest|TextReader|PrintJobTest|LayoutJobTest|JobEventsTest|JobEndTest|LastPageCountsTest|TanuTest|BatchPrintTest|FaultFilesTest|FaultPrinterTest)\.|^e2e\.(convert_signal|fault_signals|print_convert|slow_printer)$$
TSAN_SKIP ?= ^BatchPrintTest\.ASignalWhileTheReaderHasStoppedSaysWhereTheJobStopped$$
TSAN_STATUS ?= 87
TSAN_LOGS = $(abspath $(TSAN_BUILD))/tsan-logs
tsan: setup
	cmake -S . -B $(TSAN_BUILD) -DKOPRAN2_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	rm -rf $(TSAN_LOGS) && mkdir -p $(TSAN_LOGS)
	cd $(TSAN_BUILD) && status=0; \
	  TSAN_OPTIONS=halt_on_error=1:exitcode=$(TSAN_STATUS):second_deadlock_stack=1:log_path=$(TSAN_LOGS)/tsan \
	  ctest --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)' $(if $(TSAN_SKIP),-E '$(TSAN_SKIP)') || status=1; \
	  if [ -n "$$(ls -A $(TSAN_LOGS))" ]; then \
	    echo "ThreadSanitizer reports:"; cat $(TSAN_LOGS)/*; status=1; \
	  fi; \
	  exit $$status

# Each libFuzzer target for FUZZ_SECONDS, built with clang in FUZZ_BUILD.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DKOPRAN2_FUZZ=ON
	cmake --build $(FUZZ_BUILD) --target fuzzers -j $(JOBS)
	bash tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Everything goes below $(PREFIX), and below $(DESTDIR) when it is given.
install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

# The same with the programs stripped of their symbols and debugging
# information (the GNU convention); `make install` keeps them.
install-strip: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX) --strip

clean:
	rm -rf $(BUILD)
