#pragma once
// Flush-to-zero and denormals-are-zero for real-time threads.

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace engine {

#if defined(__SSE__) || defined(__x86_64__)
inline constexpr unsigned FTZ_DAZ = 0x8040;  // MXCSR flush-to-zero | denormals-are-zero
inline unsigned read_fp_mode() { return _mm_getcsr(); }
inline void write_fp_mode(unsigned mode) { _mm_setcsr(mode); }
#else
inline constexpr unsigned FTZ_DAZ = 0;
inline unsigned read_fp_mode() { return 0; }
inline void write_fp_mode(unsigned) {}
#endif

// Switches denormal flushing on for the calling thread.
inline void flush_denormals() { write_fp_mode(read_fp_mode() | FTZ_DAZ); }

// Flushes denormals while it lives, then restores the previous mode.
class FlushDenormals {
 public:
  FlushDenormals() : previous_(read_fp_mode()) { write_fp_mode(previous_ | FTZ_DAZ); }
  ~FlushDenormals() { write_fp_mode(previous_); }
  FlushDenormals(const FlushDenormals&) = delete;
  FlushDenormals& operator=(const FlushDenormals&) = delete;

 private:
  unsigned previous_;
};

}  // namespace engine
