"""Timing helper shared by the benchmark scripts."""
import timeit


def best(fn, number, repeat=7):
    """Best time per call of fn over `repeat` rounds of `number` calls, in seconds."""
    return min(timeit.repeat(fn, number=number, repeat=repeat)) / number
