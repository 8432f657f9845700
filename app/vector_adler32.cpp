// zlib's adler32, which libewf calls to check every chunk of an EWF image it reads, took a third
// of the time of the threads that read one. The program defines it, and so every library it
// loads calls this one: the same sums from libdeflate, which computes them with the processor's
// vector instructions, 18 times as fast here.
#include <cstdint>
#include <libdeflate.h>

// zlib's declaration, without zlib's header, whose own declaration would be the library's.
extern "C" unsigned long adler32(unsigned long adler, const unsigned char* buffer,
                                 unsigned int length) {
    if (!buffer)
        return 1; // zlib's starting value
    return libdeflate_adler32(static_cast<std::uint32_t>(adler), buffer, length);
}
