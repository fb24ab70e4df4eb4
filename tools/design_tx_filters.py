#!/usr/bin/python3
"""Designs the fixed transmit filter tables and writes dsp/txfiltertables.cpp.

Run from anywhere with Debian's python3-numpy and python3-scipy:
    /usr/bin/python3 tools/design_tx_filters.py
The committed output is what the build uses; rerun only to change a design.

Tables:
  stage-1 interpolator prototype T1: 82 taps at 16000 Hz, sum 2, flat to
      3500 Hz, about -12.9 dB at 4000 Hz, stop band from 4500 Hz.
  sideband pair P (128 taps, symmetric) and H (128 taps, antisymmetric) at
      8000 Hz: P + jH is a complex band-pass passing +200..+3000 Hz with gain 2
      and stopping -4000..-100 Hz and 3500..4000 Hz. A real tone filtered by P
      (real part) and H (imaginary part) becomes one line at +f of the tone's
      amplitude; its mirror at -f falls in the stop band. P alone passes both.
"""
import os
import sys

import numpy as np
from scipy import signal
from scipy.optimize import linprog

FS_SB = 8000.0
N_SB = 128
SB_STOP_NEG = 100.0     # Hz: stop band -4000..-100
SB_PASS_LO = 200.0      # Hz: pass band 200..3000
SB_PASS_HI = 3000.0
SB_STOP_HI = 3500.0     # Hz: stop band 3500..4000
SB_PASS_DEV = 0.01      # allowed |C - 2| in the pass band


def design_stage1():
    t1 = signal.remez(82, [0, 3500, 3995, 4005, 4500, 8000], [1, 10 ** (-12.9 / 20), 0],
                      weight=[1, 1, 10], fs=16000, maxiter=400)
    return t1 / np.sum(t1) * 2.0


def sideband_basis(f):
    """Amplitude of P + jH (linear phase removed) as a linear map of the
    64 free taps of P followed by the 64 free taps of H."""
    k = np.arange(N_SB // 2) + 0.5
    w = 2 * np.pi * f / FS_SB
    return np.hstack([2 * np.cos(np.outer(w, k)), 2 * np.sin(np.outer(w, k))])


def design_sideband():
    # Minimax by linear programming: minimise the stop-band peak with the pass
    # band held within +-SB_PASS_DEV of 2; the transition around 0 Hz is only
    # kept from overshooting.
    f = np.arange(-FS_SB / 2, FS_SB / 2 + 1e-9, 2.0)
    b = sideband_basis(f)
    stop = (f <= -SB_STOP_NEG) | (f >= SB_STOP_HI)
    pas = (f >= SB_PASS_LO) & (f <= SB_PASS_HI)
    trans = ~(stop | pas)
    rows, rhs = [], []

    def add(m, col, bound):
        rows.append(np.hstack([m, np.full((m.shape[0], 1), col)]))
        rhs.append(np.full(m.shape[0], bound))

    add(b[stop], -1.0, 0.0)
    add(-b[stop], -1.0, 0.0)
    add(b[pas], 0.0, 2.0 + SB_PASS_DEV)
    add(-b[pas], 0.0, -(2.0 - SB_PASS_DEV))
    add(b[trans], 0.0, 2.0 + SB_PASS_DEV)
    add(-b[trans], 0.0, 0.1)
    cost = np.zeros(N_SB + 1)
    cost[-1] = 1.0
    res = linprog(cost, A_ub=np.vstack(rows), b_ub=np.concatenate(rhs),
                  bounds=[(None, None)] * N_SB + [(0, None)], method="highs")
    x = res.x[:N_SB]
    half = N_SB // 2
    p = np.zeros(N_SB)
    h = np.zeros(N_SB)
    for k in range(half):
        p[half + k] = p[half - 1 - k] = x[k]
        h[half + k] = x[half + k]
        h[half - 1 - k] = -x[half + k]
    return p, h


def db(x):
    return 20 * np.log10(np.maximum(np.abs(x), 1e-300))


def check_stage1(t1):
    w, r = signal.freqz(t1, worN=np.linspace(0, np.pi, 32001))
    f = w / np.pi * 8000
    g = np.abs(r) / 2
    ok = True
    pas = db(g[f <= 3500])
    stop = db(g[f >= 4500]).max()
    print("T1: sum %.9f, pass band %+.4f..%+.4f dB, %.2f dB at 4000 Hz, stop band peak %.1f dB"
          % (t1.sum(), pas.min(), pas.max(), db(g[np.argmin(abs(f - 4000))]), stop))
    ok &= pas.max() - pas.min() < 0.05 and stop < -75
    return ok


def check_sideband(p, h):
    n = np.arange(N_SB)
    f = np.arange(-4000, 4000.01, 0.5)
    e = np.exp(-2j * np.pi * np.outer(f, n) / FS_SB)
    c = e @ p + 1j * (e @ h)        # response to a complex exponential, mode 1
    stop = (f <= -SB_STOP_NEG) | (f >= SB_STOP_HI)
    pas = (f >= SB_PASS_LO) & (f <= SB_PASS_HI)
    stop_db = db(c[stop] / 2).max()
    pas_db = db(c[pas] / 2)
    print("P/H: pass band %+.4f..%+.4f dB, stop band peak %.1f dB, %.2f dB at +100 Hz"
          % (pas_db.min(), pas_db.max(), stop_db, db(c[np.argmin(abs(f - 100))] / 2)))
    return stop_db < -115 and pas_db.max() - pas_db.min() < 0.1


def table(name, values, comment):
    out = ["// %s" % comment, "const float %s[%d] = {" % (name, len(values))]
    vals = ["%.9g" % np.float32(v) for v in values]
    for i in range(0, len(vals), 4):
        out.append("    " + ", ".join(v + "f" for v in vals[i:i + 4]) + ",")
    out.append("};")
    return "\n".join(out)


def main():
    t1 = design_stage1()
    p, h = design_sideband()
    # Judge the tables as the build will use them: rounded to 32-bit floats.
    t1 = t1.astype(np.float32).astype(np.float64)
    p = p.astype(np.float32).astype(np.float64)
    h = h.astype(np.float32).astype(np.float64)
    if not (check_stage1(t1) and check_sideband(p, h)):
        sys.exit("design does not meet its targets")
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = os.path.join(root, "dsp", "txfiltertables.cpp")
    with open(path, "w") as fh:
        fh.write("// Generated by tools/design_tx_filters.py; edit the script, not this file.\n")
        fh.write('#include "dsp/txfiltertables.h"\n\n')
        fh.write(table("kTxInterpStage1Taps", t1,
                       "Stage-1 interpolator prototype, 82 taps at 16000 Hz, sum 2.") + "\n\n")
        fh.write(table("kTxSidebandP", p,
                       "Sideband band-pass P, 128 taps at 8000 Hz, symmetric.") + "\n\n")
        fh.write(table("kTxSidebandH", h,
                       "Hilbert companion H of P, 128 taps, antisymmetric.") + "\n")
    print("wrote", path)


if __name__ == "__main__":
    main()
