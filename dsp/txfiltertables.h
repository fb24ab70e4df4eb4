#pragma once

// Fixed coefficient tables of the transmit path, designed by
// tools/design_tx_filters.py (which writes txfiltertables.cpp).

// Stage-1 (x2) interpolator prototype: low-pass at 16000 Hz, sum 2, flat
// within 0.01 dB to 3500 Hz, about -12.5 dB at 4000 Hz, below -85 dB from 4500 Hz.
extern const float kTxInterpStage1Taps[82];

// Sideband filter pair at 8000 Hz. With the real part of (x, x) through P and
// the imaginary part through H, a real tone of 200..3000 Hz comes out as one
// line at +f of the tone's amplitude (upper sideband); swapped, at -f. The
// mirror line and everything from 3500 Hz up are more than 115 dB down.
extern const float kTxSidebandP[128];   // band-pass, symmetric
extern const float kTxSidebandH[128];   // Hilbert companion, antisymmetric
