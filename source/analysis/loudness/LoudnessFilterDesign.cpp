/*
 * Turns weighting curves into digital filter coefficients and measures the response those
 * coefficients give. The K, A and C designs follow directly from the sample rate, while the ITU-R
 * 468 one can be fitted: fitItu468Prototype drives levenbergMarquardt, whose residuals build trial
 * sections with itu468Sections and compare them with a target in dB. transferCascade re-derives
 * existing sections for another rate, and refinePeakingGains retunes peaking sections at a fixed
 * rate. The functions keep no state between calls, and denominators are scaled so that a0 is 1.
 */
#include "analysis/loudness/LoudnessFilterDesign.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace loudness_design
{
namespace
{
    constexpr double pi = 3.14159265358979323846;
    using Complex = std::complex<double>;

    // The clamp bounds the result to 0..pi, so a frequency above Nyquist reads as Nyquist: 30 kHz
    // at 48 kHz gives pi.
    double clampedOmega (double f, double fs)
    {
        return 2.0 * pi * std::clamp (f, 0.0, fs / 2.0) / fs;
    }
}

// Both stages are bilinear designs with K as the prewarped tangent of the corner, multiplied out
// into one fourth-order filter. The rate must exceed twice the shelf corner, about 3.4 kHz, for
// the tangent to be positive.
FourthOrder designKWeighting (double fs)
{
    // High-shelf stage.
    double K = std::tan (pi * 1681.974450955533 / fs);
    double Q = 0.7071752369554196;
    const double Vh = 1.5848647011308556;   // 3.999843853973347 dB
    const double Vb = 1.2587209302325617;
    double a0 = 1.0 + K / Q + K * K;
    // At DC both coefficient sums come to 4 K^2 / a0, a gain of 1; at Nyquist the ratio is Vh, so
    // Vb shapes only the transition.
    const double pb[3] = { (Vh + Vb * K / Q + K * K) / a0, 2.0 * (K * K - Vh) / a0, (Vh - Vb * K / Q + K * K) / a0 };
    const double pa[3] = { 1.0, 2.0 * (K * K - 1.0) / a0, (1.0 - K / Q + K * K) / a0 };

    // High-pass stage.
    K = std::tan (pi * 38.13547087602444 / fs);
    Q = 0.5003270373238773;
    const double d = 1.0 + K / Q + K * K;
    const double ra[3] = { 1.0, 2.0 * (K * K - 1.0) / d, (1.0 - K / Q + K * K) / d };

    FourthOrder s;
    s.b = { pb[0], pb[1] - 2.0 * pb[0], pb[0] - 2.0 * pb[1] + pb[2], pb[1] - 2.0 * pb[2], pb[2] };
    s.a = { 1.0, pa[1] + ra[1], pa[2] + pa[1] * ra[1] + ra[2], pa[1] * ra[2] + pa[2] * ra[1], pa[2] * ra[2] };
    return s;
}

double fourthOrderMagnitude (const FourthOrder& s, double f, double fs)
{
    if (fs <= 0.0)
        return 1.0;

    const auto w = clampedOmega (f, fs);
    Complex num, den;

    for (int k = 0; k < 5; ++k)
    {
        const auto e = std::polar (1.0, -w * k);
        num += s.b[(size_t) k] * e;
        den += s.a[(size_t) k] * e;
    }
    return std::abs (num) / std::abs (den);
}

double biquadMagnitude (const Biquad& s, double f, double fs)
{
    const auto w = clampedOmega (f, fs);
    const auto e1 = std::polar (1.0, -w), e2 = std::polar (1.0, -2.0 * w);
    const auto den = std::abs (1.0 + s.a1 * e1 + s.a2 * e2);

    // A pole on the unit circle at this frequency would divide by zero; it reads as 0 instead, so
    // code taking a logarithm has to floor the result first.
    if (den < 1e-12)
        return 0.0;

    return std::abs (s.b0 + s.b1 * e1 + s.b2 * e2) / den;
}

double cascadeMagnitude (const std::vector<Biquad>& sections, double f, double fs)
{
    if (fs <= 0.0)
        return 1.0;

    double m = 1.0;
    for (const auto& s : sections)
        m *= biquadMagnitude (s, f, fs);
    return m;
}

// A is the square root of the linear centre gain, since the numerator is widened by A and the
// denominator by 1/A: at +6 dB A is 1.413 and the centre gain A^2 is 1.995. At 0 dB numerator and
// denominator coincide and the section is neutral.
Biquad peakingSection (double centreHz, double gainDb, double q, double fs)
{
    const auto A = std::pow (10.0, gainDb / 40.0);
    const auto w0 = 2.0 * pi * centreHz / fs;
    const auto alpha = std::sin (w0) / (2.0 * q);
    const auto a0 = 1.0 + alpha / A;

    Biquad s;
    s.b0 = (1.0 + alpha * A) / a0;
    s.b1 = -2.0 * std::cos (w0) / a0;
    s.b2 = (1.0 - alpha * A) / a0;
    s.a1 = s.b1;
    s.a2 = (1.0 - alpha / A) / a0;
    return s;
}

// Finds the frequency that transferCascade holds fixed: the angle of a complex pole pair, failing
// that of a complex zero pair, failing that 1 kHz.
double characteristicFrequency (const Biquad& s, double fs)
{
    auto angleOf = [] (double c1, double c2) -> double
    {
        // Roots of z^2 + c1 z + c2; the angle of a complex pair, or of the larger real root.
        const auto disc = c1 * c1 - 4.0 * c2;
        // The positive imaginary part keeps the angle between 0 and pi. Real roots, a double root
        // included, return -1, which sends the caller on to its next choice.
        if (disc < 0.0)
            return std::arg (Complex (-c1 / 2.0, std::sqrt (-disc) / 2.0));
        return -1.0;
    };

    auto w = angleOf (s.a1, s.a2);
    if (w < 0.0 && s.b0 != 0.0)
        w = angleOf (s.b1 / s.b0, s.b2 / s.b0);
    if (w < 0.0)
        w = 2.0 * pi * 1000.0 / fs;

    return w * fs / (2.0 * pi);
}

// matchHz must lie above 0 and below half of both rates: past half of toRate, Kn turns negative,
// which would carry stable poles outside the unit circle. DC and Nyquist map to themselves, so the
// gains there survive. With equal rates d is 0 and the section comes back unchanged.
Biquad transferSection (const Biquad& s, double fromRate, double toRate, double matchHz)
{
    // Through the analogue plane: z_old = (K + p)/(K - p) with p = K' (z - 1)/(z + 1), which is
    // z_old = (c z + d)/(d z + c) with c = K + K', d = K - K'. K and K' are chosen so that both
    // rates map matchHz to the same analogue frequency.
    const auto K = 1.0 / std::tan (pi * matchHz / fromRate);
    const auto Kn = 1.0 / std::tan (pi * matchHz / toRate);
    const auto c = K + Kn, d = K - Kn;

    // b(z_old) = b0 z_old^2 + b1 z_old + b2 (times z^-2); multiplied through by (d z + c)^2.
    auto map = [&] (double p0, double p1, double p2, double& q0, double& q1, double& q2)
    {
        // p0 (c z + d)^2 + p1 (c z + d)(d z + c) + p2 (d z + c)^2
        q0 = p0 * c * c + p1 * c * d + p2 * d * d;
        q1 = p0 * 2.0 * c * d + p1 * (c * c + d * d) + p2 * 2.0 * c * d;
        q2 = p0 * d * d + p1 * d * c + p2 * c * c;
    };

    double n0, n1, n2, m0, m1, m2;
    map (s.b0, s.b1, s.b2, n0, n1, n2);
    map (1.0, s.a1, s.a2, m0, m1, m2);

    Biquad out;
    out.b0 = n0 / m0;
    out.b1 = n1 / m0;
    out.b2 = n2 / m0;
    out.a1 = m1 / m0;
    out.a2 = m2 / m0;
    return out;
}

std::vector<Biquad> transferCascade (const std::vector<Biquad>& sections, double fromRate, double toRate)
{
    std::vector<Biquad> out;
    out.reserve (sections.size());

    for (const auto& s : sections)
    {
        const auto f = characteristicFrequency (s, fromRate);

        // Close to either Nyquist the tangent in transferSection runs towards infinity, so a
        // default section takes the place, which keeps the count and order of sections. Going from
        // 48 to 32 kHz the limit is 15.68 kHz.
        if (f >= 0.49 * toRate || f >= 0.49 * fromRate)
            out.push_back (Biquad{});
        else
            out.push_back (transferSection (s, fromRate, toRate, f));
    }
    return out;
}

namespace
{
    struct PeakingParameters
    {
        double centreHz, gainDb, q;
    };

    // Inverts peakingSection: -a1 / (1 + a2) is cos w0, and the two ratios below are alpha A and
    // alpha / A, whose quotient is A^2 and whose product is alpha^2. It holds for sections of that
    // form only; a common factor on b0, b1 and b2 cancels here and is lost when the section is
    // rebuilt.
    PeakingParameters peakingParameters (const Biquad& s, double fs)
    {
        const auto onePlusA2 = 1.0 + s.a2;
        const auto cosW0 = std::clamp (-s.a1 / onePlusA2, -1.0, 1.0);
        const auto w0 = std::acos (cosW0);
        const auto alphaTimesA = (s.b0 - s.b2) / (s.b0 + s.b2);
        const auto alphaOverA = (1.0 - s.a2) / onePlusA2;
        const auto A = std::sqrt (std::max (alphaTimesA / alphaOverA, 1e-12));
        const auto alpha = std::sqrt (std::max (alphaTimesA * alphaOverA, 1e-24));
        return { w0 * fs / (2.0 * pi), 40.0 * std::log10 (A), std::sin (w0) / (2.0 * alpha) };
    }
}

// Damped Gauss-Newton fit of the gains of sections first to last, both inclusive; centre and Q
// stay as first read, and sections outside the range count in the response but are not changed.
// Steps are taken without comparing errors, unlike in levenbergMarquardt, so the damping and the
// clamp are what limit them.
void refinePeakingGains (std::vector<Biquad>& sections, size_t first, size_t last, double fs,
                         const std::vector<double>& frequencies, double (*targetDb) (double), int iterations)
{
    if (last >= sections.size() || first > last)
        return;

    const auto n = last - first + 1, m = frequencies.size();
    std::vector<PeakingParameters> params;
    for (size_t k = first; k <= last; ++k)
        params.push_back (peakingParameters (sections[k], fs));

    auto sectionDb = [&] (size_t k, double gainDb, double f)
    {
        const auto& p = params[k];
        return 20.0 * std::log10 (std::max (biquadMagnitude (peakingSection (p.centreHz, gainDb, p.q, fs), f, fs), 1e-30));
    };

    std::vector<double> J (m * n), r (m), A (n * n), g (n), delta (n);
    constexpr double step = 1e-4;

    for (int it = 0; it < iterations; ++it)
    {
        for (size_t i = 0; i < m; ++i)
            r[i] = 20.0 * std::log10 (std::max (cascadeMagnitude (sections, frequencies[i], fs), 1e-30)) - targetDb (frequencies[i]);

        // Section gains in dB add, so the slope of the whole cascade with respect to one gain is
        // the slope of that section alone.
        for (size_t k = 0; k < n; ++k)
            for (size_t i = 0; i < m; ++i)
                J[i * n + k] = (sectionDb (k, params[k].gainDb + step, frequencies[i]) - sectionDb (k, params[k].gainDb, frequencies[i])) / step;

        for (size_t j = 0; j < n; ++j)
        {
            g[j] = 0.0;
            for (size_t k = 0; k < n; ++k)
                A[j * n + k] = 0.0;
            for (size_t i = 0; i < m; ++i)
            {
                g[j] -= J[i * n + j] * r[i];
                for (size_t k = 0; k < n; ++k)
                    A[j * n + k] += J[i * n + j] * J[i * n + k];
            }
            // Relative and absolute damping keep the pivots away from zero when two sections
            // overlap or one hardly affects the listed frequencies.
            A[j * n + j] *= 1.0 + 1e-3;
            A[j * n + j] += 1e-9;
        }

        // Gaussian elimination with partial pivoting.
        for (size_t col = 0; col < n; ++col)
        {
            auto piv = col;
            for (size_t row = col + 1; row < n; ++row)
                if (std::abs (A[row * n + col]) > std::abs (A[piv * n + col])) piv = row;
            if (piv != col)
            {
                for (size_t k = 0; k < n; ++k) std::swap (A[col * n + k], A[piv * n + k]);
                std::swap (g[col], g[piv]);
            }
            for (size_t row = col + 1; row < n; ++row)
            {
                const auto factor = A[row * n + col] / A[col * n + col];
                for (size_t k = col; k < n; ++k) A[row * n + k] -= factor * A[col * n + k];
                g[row] -= factor * g[col];
            }
        }
        for (size_t row = n; row-- > 0;)
        {
            auto v = g[row];
            for (size_t k = row + 1; k < n; ++k) v -= A[row * n + k] * delta[k];
            delta[row] = v / A[row * n + row];
        }

        for (size_t k = 0; k < n; ++k)
        {
            // The response is not linear in the gains, so a step is held to 6 dB: a computed +9 dB
            // moves by +6, and the next pass measures the error again.
            params[k].gainDb += std::clamp (delta[k], -6.0, 6.0);
            sections[first + k] = peakingSection (params[k].centreHz, params[k].gainDb, params[k].q, fs);
        }
    }
}

// proto holds, in rad/s, a real pole, four pairs of real and imaginary part, and a last real pole.
std::vector<Biquad> itu468Sections (const std::array<double, 10>& proto, double fs)
{
    // Signs in proto are ignored: real parts are forced negative, which puts the poles inside the
    // unit circle after the bilinear transform.
    auto realPart = [] (double v) { return -std::max (std::abs (v), 1e-9); };
    auto imagPart = [] (double v) { return std::max (std::abs (v), 1e-9); };

    std::vector<Complex> poles;
    poles.push_back (realPart (proto[0]));
    for (int k = 0; k < 4; ++k)
    {
        const auto a = realPart (proto[(size_t) (1 + 2 * k)]);
        const auto b = imagPart (proto[(size_t) (2 + 2 * k)]);
        poles.push_back ({ a, b });
        poles.push_back ({ a, -b });
    }
    poles.push_back (realPart (proto[9]));

    // Bilinear transform without prewarping; fitItu468Prototype absorbs the frequency warping
    // because it measures the finished digital sections.
    const auto T = 2.0 * fs;
    std::vector<Complex> zp, zz;
    for (const auto& p : poles)
        zp.push_back ((T + p) / (T - p));

    zz.push_back (1.0);                 // the zero at s = 0
    // Ten poles against one finite zero leave nine zeros at infinity, which the transform puts at
    // z = -1.
    for (int k = 0; k < 9; ++k)
        zz.push_back (-1.0);

    // The gain is set at the 6.3 kHz peak (+12.2 dB). Below 12.6 kHz that point lies beyond the
    // Nyquist frequency, where the same formula would read an aliased frequency; such rates are
    // set to the curve's 0 dB at 1 kHz instead.
    const bool peakInBand = 6300.0 < fs / 2.0;
    const auto e = std::polar (1.0, 2.0 * pi * (peakInBand ? 6300.0 : 1000.0) / fs);
    Complex num = 1.0, den = 1.0;
    for (const auto& z : zz) num *= e - z;
    for (const auto& p : zp) den *= e - p;
    const auto g = std::abs (num / den);
    const auto scale = (peakInBand ? 4.073802778041127 : 1.0) / (g + 1e-30);

    // Pairs the two real poles, then each conjugate pair, so sums and products are real and real()
    // discards nothing but rounding. Section 0 gets the zeros 1 and -1, hence b = 1, 0, -1 before
    // scaling; the others get 1, 2, 1.
    const int poleGroups[5][2] = { { 0, 9 }, { 1, 2 }, { 3, 4 }, { 5, 6 }, { 7, 8 } };
    std::vector<Biquad> sections;

    for (int k = 0; k < 5; ++k)
    {
        const auto z1 = zz[(size_t) (2 * k)], z2 = zz[(size_t) (2 * k + 1)];
        const auto p1 = zp[(size_t) poleGroups[k][0]], p2 = zp[(size_t) poleGroups[k][1]];
        Biquad s;
        s.b0 = 1.0;
        s.b1 = -(z1 + z2).real();
        s.b2 = (z1 * z2).real();
        s.a1 = -(p1 + p2).real();
        s.a2 = (p1 * p2).real();

        if (k == 0)
        {
            s.b0 *= scale;
            s.b1 *= scale;
            s.b2 *= scale;
        }
        sections.push_back (s);
    }
    return sections;
}

// Minimises the sum of squared residuals. A step is accepted only when that sum falls, so the
// result is no worse than the start. residuals must return the same number of values on each call,
// as m is fixed from the first.
std::vector<double> levenbergMarquardt (std::vector<double> p,
                                               const std::function<std::vector<double> (const std::vector<double>&)>& residuals,
                                               int iterations)
{
    auto cost = [] (const std::vector<double>& r) { double c = 0; for (auto v : r) c += v * v; return c; };
    auto r = residuals (p);
    auto c = cost (r);
    double lambda = 1e-3;
    const auto n = p.size(), m = r.size();

    for (int it = 0; it < iterations; ++it)
    {
        std::vector<std::vector<double>> J (m, std::vector<double> (n));
        for (size_t j = 0; j < n; ++j)
        {
            auto q = p;
            const auto h = 1e-6 * std::max (1.0, std::abs (p[j]));
            q[j] += h;
            const auto rq = residuals (q);
            for (size_t i = 0; i < m; ++i)
                J[i][j] = (rq[i] - r[i]) / h;
        }

        std::vector<std::vector<double>> A (n, std::vector<double> (n, 0.0));
        std::vector<double> g (n, 0.0);
        for (size_t i = 0; i < m; ++i)
            for (size_t j = 0; j < n; ++j)
            {
                g[j] += J[i][j] * r[i];
                for (size_t k = 0; k < n; ++k)
                    A[j][k] += J[i][j] * J[i][k];
            }

        bool improved = false;
        // Retries reuse the same Jacobian with ten times the damping, which shortens the step
        // until the cost falls. Ten rejections in a row end the fit.
        for (int attempt = 0; attempt < 10 && ! improved; ++attempt)
        {
            // Elimination destroys the matrix, and a further attempt needs A undamped.
            auto M = A;
            std::vector<double> rhs (n);
            for (size_t j = 0; j < n; ++j)
            {
                M[j][j] += lambda * (A[j][j] + 1e-9);
                rhs[j] = -g[j];
            }

            // Gaussian elimination with partial pivoting.
            for (size_t col = 0; col < n; ++col)
            {
                size_t piv = col;
                for (size_t row = col + 1; row < n; ++row)
                    if (std::abs (M[row][col]) > std::abs (M[piv][col])) piv = row;
                std::swap (M[col], M[piv]);
                std::swap (rhs[col], rhs[piv]);
                for (size_t row = col + 1; row < n; ++row)
                {
                    const auto fct = M[row][col] / M[col][col];
                    for (size_t k = col; k < n; ++k) M[row][k] -= fct * M[col][k];
                    rhs[row] -= fct * rhs[col];
                }
            }
            std::vector<double> delta (n);
            for (size_t row = n; row-- > 0;)
            {
                double s = rhs[row];
                for (size_t k = row + 1; k < n; ++k) s -= M[row][k] * delta[k];
                delta[row] = s / M[row][row];
            }

            auto q = p;
            for (size_t j = 0; j < n; ++j) q[j] += delta[j];
            const auto rq = residuals (q);
            const auto cq = cost (rq);

            if (std::isfinite (cq) && cq < c)
            {
                // These move together because the next Jacobian differences against r, which must
                // belong to the current p.
                p = q; r = rq; c = cq;
                lambda = std::max (lambda * 0.3, 1e-12);
                improved = true;
            }
            else
            {
                lambda *= 10.0;
            }
        }

        if (! improved)
            break;
    }
    return p;
}


// Fits the logarithms of the values, so the optimiser can move freely while toPrototype enforces
// signs and limits. start and result share the layout that itu468Sections reads.
std::array<double, 10> fitItu468Prototype (const std::array<double, 10>& start, double fs,
                                           double (*targetDb) (double), int iterations)
{
    static constexpr double minimumDamping = 300.0;     // rad/s
    static constexpr double farthestPole = 1e12;        // rad/s

    auto toPrototype = [] (const std::vector<double>& p)
    {
        std::array<double, 10> proto {};
        proto[0] = -std::min (std::exp (p[0]), farthestPole);
        // Odd indices are real parts, the last pole at index 9 included, and keep at least
        // minimumDamping; even ones are imaginary parts.
        for (size_t k = 1; k < 10; ++k)
            proto[k] = k % 2 == 1 ? -(minimumDamping + std::exp (p[k])) : std::exp (p[k]);
        return proto;
    };

    std::vector<double> p;
    // Inverse of toPrototype: -5300 at an odd index becomes log 5000 and returns as -5300. The
    // floor of 1 keeps the logarithm defined, so -200 there returns as -301.
    for (size_t k = 0; k < 10; ++k)
        p.push_back (std::log (std::max (std::abs (start[k]) - (k % 2 == 1 ? minimumDamping : 0.0), 1.0)));

    // The fitted range ends at 10 kHz for a 48 kHz rate but at 8820 Hz for 22.05 kHz, short of
    // Nyquist.
    const auto upper = std::min (10000.0, 0.4 * fs);
    std::vector<double> freqs;
    for (int i = 0; i <= 200; ++i)
        freqs.push_back (31.5 * std::pow (upper / 31.5, i / 200.0));

    auto residuals = [&] (const std::vector<double>& q)
    {
        const auto s = itu468Sections (toPrototype (q), fs);
        std::vector<double> r;
        r.reserve (freqs.size());
        for (auto f : freqs)
            r.push_back (20.0 * std::log10 (std::max (cascadeMagnitude (s, f, fs), 1e-30)) - targetDb (f));
        return r;
    };

    return toPrototype (levenbergMarquardt (p, residuals, iterations));
}

namespace
{
    // Scales only the first numerator, which sets the cascade to 0 dB at 1 kHz without moving
    // poles or zeros. The cascade must not be empty.
    void normaliseAtOneKilohertz (std::vector<Biquad>& sections, double fs)
    {
        double product = 1.0;
        for (const auto& s : sections)
            product *= biquadMagnitude (s, 1000.0, fs);

        const auto g = 1.0 / product;
        sections.front().b0 *= g;
        sections.front().b1 *= g;
        sections.front().b2 *= g;
    }
}

// Each analogue pole becomes z = exp(-2 pi f / fs), between 0 and 1 at a positive rate: 20.6 Hz at
// 48 kHz gives 0.9973. Four zeros at z = 1 block DC, and the poles p1 and p4 are double, hence -2
// p and p^2.
std::vector<Biquad> aWeightingSections (double fs)
{
    const auto p1 = std::exp (-2.0 * pi * 20.598997 / fs);
    const auto p2 = std::exp (-2.0 * pi * 107.65265 / fs);
    const auto p3 = std::exp (-2.0 * pi * 737.86223 / fs);
    const auto p4 = std::exp (-2.0 * pi * 12194.217 / fs);

    std::vector<Biquad> sections {
        { 1.0, -2.0, 1.0, -2.0 * p1, p1 * p1 },
        { 1.0, -2.0, 1.0, -(p2 + p3), p2 * p3 },
        { 1.0, 0.0, 0.0, -2.0 * p4, p4 * p4 }
    };
    normaliseAtOneKilohertz (sections, fs);
    return sections;
}

// Built like aWeightingSections but without the two middle poles and with two zeros at DC instead
// of four, so the roll-off far below the lowest pole is 12 dB per octave rather than 24.
std::vector<Biquad> cWeightingSections (double fs)
{
    const auto p1 = std::exp (-2.0 * pi * 20.6 / fs);
    const auto p2 = std::exp (-2.0 * pi * 12200.0 / fs);

    std::vector<Biquad> sections {
        { 1.0, -2.0, 1.0, -2.0 * p1, p1 * p1 },
        { 1.0, 0.0, 0.0, -2.0 * p2, p2 * p2 }
    };
    normaliseAtOneKilohertz (sections, fs);
    return sections;
}
}
