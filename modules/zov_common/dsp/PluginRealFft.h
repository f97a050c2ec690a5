#pragma once

#include <cstddef>

/**
    A forward real FFT of one fixed, even size in double precision, on FFTW.

    Order of use: construct with the size, check isValid(), then call transform() and reorder() as
    often as needed from one thread at a time. Distinct objects may be used from different threads
    at once; their construction and destruction are serialised internally because the planner of
    the library underneath is not thread-safe.

    transform() writes the spectrum in the transform's own order (FFTW's half-complex layout:
    r0, r1 ... r(N/2), i(N/2 - 1) ... i1); reorder() turns it into the canonical real layout that
    callers read: element 0 the DC value, element 1 the Nyquist value, then the real and imaginary
    parts of bins 1 to N/2 - 1 in pairs. The sign convention is the usual forward one, exp(-i...).

    Buffers handed to transform() should come from allocate() so the vector code can run on them
    directly; other buffers are accepted and staged through the work area.
*/
class PluginRealFft
{
public:
    /** Plans a transform of `size` points; sizes below 2 or odd sizes give an invalid object. */
    explicit PluginRealFft (int size);
    ~PluginRealFft();

    PluginRealFft (const PluginRealFft&) = delete;
    PluginRealFft& operator= (const PluginRealFft&) = delete;

    bool isValid() const noexcept    { return plan != nullptr; }
    int getSize() const noexcept     { return size; }

    /** Forward transform of `size` doubles from `input` into `size` doubles of `output`, in the
        transform's own order. `work` (`size` doubles from allocate(), or null) is the staging
        area used when `input` is not aligned for the vector code; without it an internal buffer
        is used. `input` and `output` must not overlap. Does nothing on an invalid object. */
    void transform (const double* input, double* output, double* work);

    /** Canonical layout (see above) from the transform's own order; the two buffers must not
        overlap. */
    void reorder (const double* internalOrder, double* canonical) const noexcept;

    /** Zero-initialised doubles aligned for the vector code; release with release(). */
    static double* allocate (std::size_t count);
    static void release (double*) noexcept;

private:
    int size = 0;
    void* plan = nullptr;      // fftw_plan; kept opaque so the header needs no FFTW include
    double* staging = nullptr; // aligned input/output fallback, `size` doubles each
    double* stagingOut = nullptr;
};
