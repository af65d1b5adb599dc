/*
 * Draws each page into a 1-bit raster in memory and hands the finished raster to background
 * threads that encode it as PNG. BeginPage prepares a white raster, Glyph clears the bits of black
 * dots, and EndPage moves the raster into the Writer's queue. A worker takes it from there, writes
 * the file and puts the buffer on a spare list, from which a later BeginPage draws. The queue, the
 * spare list and the counters are shared between threads and guarded by the Writer's mutex; the
 * page being drawn belongs to the caller alone.
 */
#include "vprinter/png_device.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace kopran::pcl {

namespace {
bool WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rows,
              std::size_t stride);
}  // namespace

// The pages waiting to be encoded and the threads that encode them. A page
// that ends waits for room while as many pages as there are threads are
// held; the rasters of pages written are kept for the pages to come.
struct PngDevice::Writer {
  // Owns its raster and carries its dimensions, so a worker needs nothing from the device, which
  // may already be drawing the next page.
  struct Job {
    std::string path;
    int width, height;
    std::size_t stride;
    std::vector<std::uint8_t> rows;
  };

  Writer() {
    const unsigned cpus = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown; the lower bound of 1 keeps Push
    // from waiting forever for room.
    threads_wanted = std::clamp(cpus, 1u, 4u);
  }

  // Pages still queued are written before the threads end, because Run returns only once the queue
  // is empty.
  ~Writer() {
    {
      std::unique_lock lock(m);
      stop = true;
    }
    work.notify_all();
    for (std::thread& t : threads) t.join();
  }

  void Push(Job job) {
    std::unique_lock lock(m);
    room.wait(lock, [&] { return queue.size() + busy < threads_wanted; });
    queue.push_back(std::move(job));
    // A thread is started only when the pages held outnumber the threads. The first page starts
    // one; a second page starts another only if the first is still being encoded, otherwise the
    // idle thread takes it.
    if (threads.size() < threads_wanted && threads.size() < queue.size() + busy)
      threads.emplace_back([this] { Run(); });
    work.notify_one();
  }

  bool Wait() {
    std::unique_lock lock(m);
    room.wait(lock, [&] { return queue.empty() && busy == 0; });
    return ok;
  }

  std::vector<std::uint8_t> Spare() {
    std::unique_lock lock(m);
    if (spare.empty()) return {};
    std::vector<std::uint8_t> rows = std::move(spare.back());
    spare.pop_back();
    return rows;
  }

  void Run() {
    std::unique_lock lock(m);
    for (;;) {
      work.wait(lock, [&] { return stop || !queue.empty(); });
      if (queue.empty()) return;
      Job job = std::move(queue.front());
      queue.pop_front();
      ++busy;
      // Encoding runs unlocked so that other pages can be queued and encoded meanwhile; busy keeps
      // this one counted while it is in neither list.
      lock.unlock();
      const bool written = WritePng(job.path, job.width, job.height, job.rows, job.stride);
      lock.lock();
      --busy;
      // One failed page makes Wait return false from then on.
      if (!written) ok = false;
      spare.push_back(std::move(job.rows));
      // Both Push and Wait sleep on room with different conditions, so all of them must be woken.
      room.notify_all();
    }
  }

  std::mutex m;
  std::condition_variable work, room;
  std::deque<Job> queue;
  std::vector<std::thread> threads;
  std::vector<std::vector<std::uint8_t>> spare;
  std::size_t threads_wanted = 1, busy = 0;
  bool ok = true, stop = false;
};

PngDevice::PngDevice(std::string dir) : dir_(std::move(dir)), writer_(std::make_unique<Writer>()) {}

PngDevice::~PngDevice() { writer_->Wait(); }

bool PngDevice::Ok() const { return writer_->Wait(); }

std::string PngDevice::PageFile(const std::string& dir, int page) {
  char name[32];
  std::snprintf(name, sizeof name, "page-%03d.png", page);
  return dir + "/" + name;
}

void PngDevice::BeginPage(const Paper& paper) {
  width_ = paper.width;
  height_ = paper.height;
  // Rows are rounded up to whole bytes: 2550 dots take 2557 / 8 = 319 bytes.
  stride_ = static_cast<std::size_t>(width_ + 7) / 8;
  if (page_.empty()) page_ = writer_->Spare();
  // A recycled raster still holds an old page, so every byte is reset to white.
  page_.assign(stride_ * static_cast<std::size_t>(height_), 0xFF);
  open_ = true;
}

void PngDevice::Glyph(const BitmapRef& glyph, int x, int y, char32_t, double) {
  if (!open_ || glyph->rows.empty()) return;
  const Bitmap& b = *glyph;
  const int x0 = x + b.left, y0 = y - b.top;
  // Clips to the rows on the page; a glyph wholly above or below it leaves r1 <= r0 and draws
  // nothing.
  const int r0 = std::max(0, -y0), r1 = std::min(b.height, height_ - y0);
  if (x0 >= width_ || x0 + b.width <= 0) return;
  // Each raster byte lands on two page bytes: from dot x0 + 8i on.
  const int shift = x0 & 7;
  // Subtracting shift first makes the division exact for negative positions too: x0 = -3 gives
  // shift 5 and first -1, so only the spill into byte 0 is visible.
  const int first = (x0 - shift) / 8;  // the page byte of dot x0, rounded down
  const int last = static_cast<int>(stride_) - 1;
  for (int r = r0; r < r1; ++r) {
    const std::uint8_t* from = &b.rows[static_cast<std::size_t>(r) * b.stride];
    std::uint8_t* to = &page_[static_cast<std::size_t>(y0 + r) * stride_];
    for (int i = 0; i < b.stride; ++i) {
      const unsigned v = from[i];
      if (v == 0) continue;
      const int at = first + i;
      // Set glyph bits clear page bits, so overlapping glyphs stay black. At x0 = 13, a glyph byte
      // 0xFF clears the low three bits of page byte 1 and the high five of byte 2.
      if (at >= 0 && at <= last) to[at] &= static_cast<std::uint8_t>(~(v >> shift));
      if (shift && at + 1 >= 0 && at + 1 <= last) to[at + 1] &= static_cast<std::uint8_t>(~(v << (8 - shift)));
    }
  }
  // Dots beyond the paper's right edge in its last byte are padding.
}

namespace {

struct PngFile {
  std::FILE* file = nullptr;
  bool failed = false;
};

// After a short write the remaining data is dropped while libpng runs on; WritePng reports the
// failure at the end.
void PngWrite(png_structp png, png_bytep data, png_size_t n) {
  auto* f = static_cast<PngFile*>(png_get_io_ptr(png));
  if (!f->failed && std::fwrite(data, 1, n, f->file) != n) f->failed = true;
}
void PngFlush(png_structp) {}
// libpng requires that an error handler not return; the jump lands in WritePng's setjmp with a
// nonzero value, which takes the cleanup path.
void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

// The page as a 1-bit grey PNG file.
bool WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rows,
              std::size_t stride) {
  PngFile out;
  out.file = std::fopen(path.c_str(), "wb");
  if (!out.file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &PngError, &PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png != nullptr && info != nullptr;
  if (ok && setjmp(png_jmpbuf(png)) == 0) {
    png_set_write_fn(png, &out, &PngWrite, &PngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 1,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Rows of text are mostly white: unfiltered rows, deflated as runs
    // only, compress about as well as any and take a fraction of the time.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, Z_RLE);
    // The unit is dots per metre: 300 / 0.0254 is about 11811.
    png_set_pHYs(png, info, 11811, 11811, PNG_RESOLUTION_METER);  // 300 dpi
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
      png_write_row(png, const_cast<png_bytep>(&rows[static_cast<std::size_t>(y) * stride]));
    png_write_end(png, info);
  } else {
    ok = false;
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  // Closing flushes buffered data, so a full disk may show up only here.
  if (std::fclose(out.file) != 0) ok = false;
  return ok && !out.failed;
}

}  // namespace

void PngDevice::EndPage() {
  // Counting first gives the first page number 1.
  ++pages_;
  if (!open_) return;
  open_ = false;
  writer_->Push(Writer::Job{PageFile(dir_, pages_), width_, height_, stride_, std::move(page_)});
  // Leaves page_ surely empty after the move, which is what makes BeginPage ask for a spare
  // raster.
  page_.clear();
}

}  // namespace kopran::pcl
