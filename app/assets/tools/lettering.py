"""Our own stroke lettering for the pictures that carry text: each glyph is a
few strokes on a small grid, drawn as SVG path data (the pictures hold no
text elements and need no font)."""
import re

# Latin capitals on a 4 × 6 grid (y down), with their advance.
LATIN = {
    "A": ("M0,6 L2,0 L4,6 M0.7,4 H3.3", 5.4),
    "C": ("M4,1.2 Q4,0 2.8,0 H1.2 Q0,0 0,1.2 V4.8 Q0,6 1.2,6 H2.8 Q4,6 4,4.8", 5.4),
    "D": ("M0,0 H2.4 Q4,0 4,1.6 V4.4 Q4,6 2.4,6 H0 Z", 5.4),
    "E": ("M4,0 H0 V6 H4 M0,3 H3.2", 5.2),
    "F": ("M4,0 H0 V6 M0,3 H3.2", 5.0),
    "I": ("M0,0 V6", 1.6),
    "O": ("M1.2,0 H2.8 Q4,0 4,1.2 V4.8 Q4,6 2.8,6 H1.2 Q0,6 0,4.8 V1.2 Q0,0 1.2,0 Z", 5.4),
    "P": ("M0,6 V0 H2.8 Q4,0 4,1.3 V1.7 Q4,3 2.8,3 H0", 5.2),
    "R": ("M0,6 V0 H2.8 Q4,0 4,1.3 V1.7 Q4,3 2.8,3 H0 M2.2,3 L4,6", 5.4),
    "S": ("M4,1 Q4,0 2.8,0 H1.2 Q0,0 0,1.2 V1.8 Q0,3 1.2,3 H2.8 Q4,3 4,4.2 V4.8 Q4,6 2.8,6 H1.2 Q0,6 0,5",
          5.4),
    "T": ("M0,0 H4 M2,0 V6", 5.2),
    "U": ("M0,0 V4.8 Q0,6 1.2,6 H2.8 Q4,6 4,4.8 V0", 5.4),
    "V": ("M0,0 L2,6 L4,0", 5.4),
    "L": ("M0,0 V6 H4", 5.0),
    "M": ("M0,6 V0 L2,3.4 L4,0 V6", 5.4),
    " ": ("", 3.0),
}

# Chinese characters on a 10 × 10 grid: 知, 行, 坞.
HAN = {
    "知": ("M1.8,0.4 L0.7,2.6 M1.1,2.3 H4.4 M0.3,5 H4.8 M2.6,1.4 V5 Q2.4,7.9 0.3,9.6 M2.9,5.9 L4.7,9.1"
           " M5.8,2.4 V8.8 M5.8,2.4 H9.4 V8.8 M5.8,8.2 H9.4"),
    "行": ("M3.1,0.4 L1,2.8 M3.3,3.4 L0.5,6.4 M2.2,4.9 V9.8 M4.9,1.3 H9.3 M4.3,4.3 H9.8"
           " M7.7,4.3 V9.1 Q7.7,9.8 6.5,9.4"),
    "坞": ("M0.4,4.1 H3.7 M2.1,1.4 V8.3 M0.3,9 L4,7.7 M6.6,0.3 L5.9,1.4 M5.2,1.8 H8.8 V5.4"
           " M5.2,1.8 V6.4 H9.6 Q9.7,9.8 7.5,9.3 M6.4,4 H8.7"),
}


def _shift(path, dx, scale=1.0):
    """Moves absolute path data (M, L, H, V, Q, Z) right by dx grid units and scales it."""
    out, cmd, index = [], None, 0
    for tok in re.findall(r"[A-Za-z]|-?[0-9.]+", path):
        if tok.isalpha():
            cmd, index = tok, 0
            out.append(cmd)
            continue
        v = float(tok)
        is_x = cmd == "H" or (cmd in "MLQ" and index % 2 == 0)
        out.append("%.3f" % ((v + dx) * scale if is_x else v * scale))
        index += 1
    return " ".join(out)


def latin_path(text, scale=1.0):
    """Path data of text in the Latin strokes and its width (grid units × scale)."""
    parts, x = [], 0.0
    for ch in text:
        path, advance = LATIN[ch]
        if path:
            parts.append(_shift(path, x, scale))
        x += advance
    return " ".join(parts), (x - 1.4) * scale


def han_path(text, scale=1.0, advance=11.5):
    parts, x = [], 0.0
    for ch in text:
        parts.append(_shift(HAN[ch], x, scale))
        x += advance
    return " ".join(parts), (x - advance + 10) * scale
