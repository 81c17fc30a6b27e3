#!/usr/bin/env python3
"""The benchmarks' figures with their spread, and ratios of runs taken in pairs.

On a shared machine one run says little: each figure is a median printed with its quartiles, its range and
its count, and a comparison is the median of the ratios of runs taken one right after the other (ours, then
the baseline's), so that what the machine does meanwhile hits both sides of each pair alike.

  stats.py summary <name> <value>...               name: median (IQR q1–q3, range lo–hi, n N)
  stats.py ratio <name> <ours>... -- <theirs>...   the median of the paired ratios, with their spread and
                                                   a 95 % interval of that median
  stats.py settled <limit> <ours>... -- <theirs>...  exit 0 once that interval lies within ±limit (0.05)
                                                   of the median ratio: more pairs would not move it further

Values that are not numbers (a run that timed out prints nan) are left out, and so is a pair with one.
"""
import math
import sys


def numbers(values):
    out = []
    for v in values:
        try:
            x = float(v)
        except ValueError:
            continue
        if math.isfinite(x):
            out.append(x)
    return out


def quantile(sorted_values, q):
    """Linear interpolation between the closest ranks."""
    if not sorted_values:
        return math.nan
    pos = q * (len(sorted_values) - 1)
    lo = math.floor(pos)
    hi = min(lo + 1, len(sorted_values) - 1)
    return sorted_values[lo] + (sorted_values[hi] - sorted_values[lo]) * (pos - lo)


def median_interval(sorted_values, confidence=0.95):
    """A distribution-free interval for the median: the order statistics whose binomial coverage is at least
    the confidence asked, or the whole range when there are too few values for that."""
    n = len(sorted_values)
    if n == 0:
        return math.nan, math.nan
    cdf = 0.0
    k = 0
    # The largest k with P(Binomial(n, 1/2) < k) <= (1 - confidence) / 2.
    while True:
        p = math.comb(n, k) / 2.0 ** n
        if cdf + p > (1 - confidence) / 2:
            break
        cdf += p
        k += 1
    if k == 0:
        return sorted_values[0], sorted_values[-1]
    return sorted_values[k - 1], sorted_values[n - k]


def fmt(x):
    if math.isnan(x):
        return "nan"
    return f"{x:.0f}" if abs(x) >= 100 else f"{x:.3g}" if abs(x) < 1 else f"{x:.1f}"


def summary(name, values):
    v = sorted(numbers(values))
    if not v:
        return f"{name}: nan (no runs)"
    return (f"{name}: {fmt(quantile(v, 0.5))} (IQR {fmt(quantile(v, 0.25))}–{fmt(quantile(v, 0.75))}, "
            f"range {fmt(v[0])}–{fmt(v[-1])}, n {len(v)})")


def paired_ratios(ours, theirs):
    out = []
    for a, b in zip(ours, theirs):
        x, y = numbers([a]), numbers([b])
        if x and y and y[0] > 0:
            out.append(x[0] / y[0])
    return sorted(out)


def split(args):
    if "--" not in args:
        raise SystemExit("expected <ours>... -- <theirs>...")
    i = args.index("--")
    return args[:i], args[i + 1:]


def ratio(name, ours, theirs):
    r = paired_ratios(ours, theirs)
    if not r:
        return f"{name}: nan (no pairs)"
    med = quantile(r, 0.5)
    lo, hi = median_interval(r)
    return (f"{name}: {med:.2f} (paired, n {len(r)}; IQR {quantile(r, 0.25):.2f}–{quantile(r, 0.75):.2f}, "
            f"range {r[0]:.2f}–{r[-1]:.2f}; median within {lo:.2f}–{hi:.2f} at 95 %)")


def settled(limit, ours, theirs):
    r = paired_ratios(ours, theirs)
    if len(r) < 5:
        return False
    med = quantile(r, 0.5)
    lo, hi = median_interval(r)
    return med > 0 and lo >= med * (1 - limit) and hi <= med * (1 + limit)


def main(argv):
    if len(argv) < 2:
        raise SystemExit(__doc__)
    command, rest = argv[1], argv[2:]
    if command == "summary":
        print(summary(rest[0], rest[1:]))
    elif command == "ratio":
        ours, theirs = split(rest[1:])
        print(ratio(rest[0], ours, theirs))
    elif command == "settled":
        ours, theirs = split(rest[1:])
        return 0 if settled(float(rest[0]), ours, theirs) else 1
    else:
        raise SystemExit(__doc__)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
