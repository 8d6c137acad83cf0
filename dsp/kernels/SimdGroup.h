#pragma once

#include <cstddef>
#include <cstdint>

// Internal linkage for the same reason as the wrappers it groups: each instantiation
// belongs to the one translation unit that compiled it for its instruction set.
namespace
{
/**
    N vectors of a Simd wrapper V handled as one wider vector, with the same interface as
    V. Every operation is applied to the N parts one after another, so that the compiled
    code interleaves N independent chains of dependent operations; a single chain of the
    arctangent is long enough to leave most arithmetic units idle.

    The lanes are in memory order, part after part. The double-precision halves follow the
    parts: lowHalf holds the low half of every part, so a half's lanes in memory are
    highHalfOffset apart from the other half's and V::width apart from part to part.
*/
template <typename V, size_t N>
struct SimdGroup
{
    // Plain structs rather than one template: a vector type as a template argument would
    // lose its alignment attributes.
    struct Float
    {
        typename V::Float part[N];
    };

    struct Int
    {
        typename V::Int part[N];
    };

    struct Double
    {
        typename V::Double part[N];
    };

    static constexpr size_t width = N * V::width;
    static constexpr size_t highHalfOffset = V::highHalfOffset;

    template <typename Result, typename Function>
    static Result each (Function&& f) noexcept
    {
        Result r;
        for (size_t k = 0; k < N; ++k)
            r.part[k] = f (k);
        return r;
    }

    static Float load (const float* p) noexcept { return each<Float> ([=] (size_t k) { return V::load (p + k * V::width); }); }

    static void store (float* p, Float v) noexcept
    {
        for (size_t k = 0; k < N; ++k)
            V::store (p + k * V::width, v.part[k]);
    }

    static Float broadcast (float v) noexcept { return each<Float> ([=] (size_t) { return V::broadcast (v); }); }

    static Float add (Float a, Float b) noexcept { return each<Float> ([&] (size_t k) { return V::add (a.part[k], b.part[k]); }); }
    static Float sub (Float a, Float b) noexcept { return each<Float> ([&] (size_t k) { return V::sub (a.part[k], b.part[k]); }); }
    static Float mul (Float a, Float b) noexcept { return each<Float> ([&] (size_t k) { return V::mul (a.part[k], b.part[k]); }); }
    static Float div (Float a, Float b) noexcept { return each<Float> ([&] (size_t k) { return V::div (a.part[k], b.part[k]); }); }
    static Float bitXor (Float a, Float b) noexcept { return each<Float> ([&] (size_t k) { return V::bitXor (a.part[k], b.part[k]); }); }

    static Int toBits (Float v) noexcept { return each<Int> ([&] (size_t k) { return V::toBits (v.part[k]); }); }
    static Float fromBits (Int v) noexcept { return each<Float> ([&] (size_t k) { return V::fromBits (v.part[k]); }); }
    static Int broadcastInt (std::int32_t v) noexcept { return each<Int> ([=] (size_t) { return V::broadcastInt (v); }); }
    static Int bitAnd (Int a, Int b) noexcept { return each<Int> ([&] (size_t k) { return V::bitAnd (a.part[k], b.part[k]); }); }
    static Int bitOr (Int a, Int b) noexcept { return each<Int> ([&] (size_t k) { return V::bitOr (a.part[k], b.part[k]); }); }
    static Int greaterThan (Int a, Int b) noexcept { return each<Int> ([&] (size_t k) { return V::greaterThan (a.part[k], b.part[k]); }); }
    static Int subInt (Int a, Int b) noexcept { return each<Int> ([&] (size_t k) { return V::subInt (a.part[k], b.part[k]); }); }

    static Float select (Int mask, Float ifTrue, Float ifFalse) noexcept
    {
        return each<Float> ([&] (size_t k) { return V::select (mask.part[k], ifTrue.part[k], ifFalse.part[k]); });
    }

    static Float pick (const Int (&ranges)[4], Int index, const float (&table)[5]) noexcept
    {
        return each<Float> ([&] (size_t k)
        {
            const typename V::Int partRanges[4] = { ranges[0].part[k], ranges[1].part[k], ranges[2].part[k], ranges[3].part[k] };
            return V::pick (partRanges, index.part[k], table);
        });
    }

    static Double lowHalf (Float v) noexcept { return each<Double> ([&] (size_t k) { return V::lowHalf (v.part[k]); }); }
    static Double highHalf (Float v) noexcept { return each<Double> ([&] (size_t k) { return V::highHalf (v.part[k]); }); }

    static Float join (Double low, Double high) noexcept
    {
        return each<Float> ([&] (size_t k) { return V::join (low.part[k], high.part[k]); });
    }

    static Double loadDouble (const double* p) noexcept
    {
        return each<Double> ([=] (size_t k) { return V::loadDouble (p + k * V::width); });
    }

    static Double broadcastDouble (double v) noexcept { return each<Double> ([=] (size_t) { return V::broadcastDouble (v); }); }
    static Double add (Double a, Double b) noexcept { return each<Double> ([&] (size_t k) { return V::add (a.part[k], b.part[k]); }); }
    static Double mul (Double a, Double b) noexcept { return each<Double> ([&] (size_t k) { return V::mul (a.part[k], b.part[k]); }); }
    static Double div (Double a, Double b) noexcept { return each<Double> ([&] (size_t k) { return V::div (a.part[k], b.part[k]); }); }
    static Double roundToFloat (Double v) noexcept { return each<Double> ([&] (size_t k) { return V::roundToFloat (v.part[k]); }); }
    static Double truncateToInt (Double v) noexcept { return each<Double> ([&] (size_t k) { return V::truncateToInt (v.part[k]); }); }
};
} // namespace
