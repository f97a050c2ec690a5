/*
 * Runs a real forward transform through one FFTW plan and rearranges its half-complex output. The
 * constructor makes the plan on two aligned staging buffers; transform() runs that plan on the
 * caller's arrays and detours through staging when they do not suit it. Without a plan,
 * transform() and reorder() leave their output untouched. The staging buffers are shared between
 * calls, so an object serves one thread at a time.
 */
#include <fftw3.h>
#include <cstring>
#include <mutex>

namespace
{
    // FFTW's planner keeps global state; only execution is safe to run concurrently.
    std::mutex& plannerLock()
    {
        static std::mutex lock;
        return lock;
    }

    bool isAlignedForPlan (const double* p) noexcept
    {
        // A plan may run on other arrays only if they are aligned like those it was made with, and
        // the staging buffers come from fftw_alloc_real.
        return fftw_alignment_of (const_cast<double*> (p)) == 0;
    }
}

PluginRealFft::PluginRealFft (int newSize)
{
    if (newSize < 2 || (newSize % 2) != 0)
        return;

    size = newSize;
    staging = allocate ((std::size_t) size);
    stagingOut = allocate ((std::size_t) size);

    if (staging == nullptr || stagingOut == nullptr)
        return;

    std::lock_guard<std::mutex> guard (plannerLock());
    // Estimated plans: measuring would cost far more than the few transforms an analysis makes.
    plan = fftw_plan_r2r_1d (size, staging, stagingOut, FFTW_R2HC, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
}

PluginRealFft::~PluginRealFft()
{
    if (plan != nullptr)
    {
        std::lock_guard<std::mutex> guard (plannerLock());
        fftw_destroy_plan (static_cast<fftw_plan> (plan));
    }

    release (staging);
    release (stagingOut);
}

void PluginRealFft::transform (const double* input, double* output, double* work)
{
    if (plan == nullptr || input == nullptr || output == nullptr)
        return;

    const auto bytes = (std::size_t) size * sizeof (double);

    if (! isAlignedForPlan (input))
    {
        auto* area = (work != nullptr && isAlignedForPlan (work)) ? work : staging;
        std::memcpy (area, input, bytes);
        input = area;
    }

    // The plan was made for separate input and output, so an in-place call also goes through
    // stagingOut.
    if (isAlignedForPlan (output) && output != input)
    {
        fftw_execute_r2r (static_cast<fftw_plan> (plan), const_cast<double*> (input), output);
        return;
    }

    fftw_execute_r2r (static_cast<fftw_plan> (plan), const_cast<double*> (input), stagingOut);
    std::memcpy (output, stagingOut, bytes);
}

void PluginRealFft::reorder (const double* internalOrder, double* canonical) const noexcept
{
    if (plan == nullptr || internalOrder == nullptr || canonical == nullptr)
        return;

    // FFTW stores real parts upwards and imaginary parts back from the end: with 8 points, bin 1
    // sits in slots 1 and 7 and goes to slots 2 and 3. The two buffers must differ, because
    // canonical slot 1 is written before internalOrder slot 1 is read.
    const auto half = size / 2;
    canonical[0] = internalOrder[0];
    canonical[1] = internalOrder[half];

    for (int k = 1; k < half; ++k)
    {
        canonical[2 * k] = internalOrder[k];
        canonical[2 * k + 1] = internalOrder[size - k];
    }
}

double* PluginRealFft::allocate (std::size_t count)
{
    if (count == 0)
        return nullptr;

    auto* p = fftw_alloc_real (count);

    if (p != nullptr)
        std::memset (p, 0, count * sizeof (double));

    return p;
}

void PluginRealFft::release (double* p) noexcept
{
    if (p != nullptr)
        fftw_free (p);
}
