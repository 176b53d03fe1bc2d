#!/usr/bin/env python3
"""Draws every picture under app/assets/ (icons, dialog boxes, titles, the
bitmaps, the ring animation and the virtual backgrounds). The build uses the
committed files; run this after changing a drawing:

    python3 app/assets/tools/make_artwork.py [icons|images|bitmaps|ring|backgrounds|phone|phone_toolbar ...]

SVGs use only what Qt SVG draws (no filter, clipPath or mask): glows are
gradients fading to transparent, text is stroked paths. Bitmaps are drawn at
twice their laid-out size and composed so that their edges sit cleanly on the
classroom's dark blue (0xFF05122E). Standard library only; JPEG needs netpbm.
"""
import math
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import lettering  # noqa: E402
from raster import (Canvas, linear, radial, rgba, save_gif, sd_arc, sd_circle, sd_polyline,  # noqa: E402
                    sd_ring, sd_round_box, sd_segment, sd_subtract, sd_union, solid)

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

CYAN = "#44F6FF"
BLUE = "#236FD9"
LIGHT_BLUE = "#7EB0F6"
NAVY = "#04163A"
GREEN = "#4CC793"
RED = "#FF5A5F"
CLASSROOM_BLUE = 0xFF05122E


def write(rel, text):
    path = os.path.join(ROOT, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def svg(width, height, body, defs=""):
    d = "<defs>%s</defs>" % defs if defs else ""
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%s" height="%s" viewBox="0 0 %s %s">%s%s</svg>\n'
            % (width, height, width, height, d, body))


def lin(id_, x1, y1, x2, y2, stops, units="objectBoundingBox"):
    s = "".join('<stop offset="%s" stop-color="%s" stop-opacity="%s"/>' % (o, c, a) for o, c, a in stops)
    return ('<linearGradient id="%s" gradientUnits="%s" x1="%s" y1="%s" x2="%s" y2="%s">%s</linearGradient>'
            % (id_, units, x1, y1, x2, y2, s))


def rad(id_, cx, cy, r, stops):
    s = "".join('<stop offset="%s" stop-color="%s" stop-opacity="%s"/>' % (o, c, a) for o, c, a in stops)
    return ('<radialGradient id="%s" gradientUnits="userSpaceOnUse" cx="%s" cy="%s" r="%s">%s</radialGradient>'
            % (id_, cx, cy, r, s))


def stroke(d, colour, width, opacity=1.0, extra=""):
    return ('<path d="%s" fill="none" stroke="%s" stroke-width="%s" stroke-opacity="%s" stroke-linecap="round"'
            ' stroke-linejoin="round"%s/>' % (d, colour, width, opacity, extra))


def fill(d, colour, opacity=1.0):
    return '<path d="%s" fill="%s" fill-opacity="%s"/>' % (d, colour, opacity)


def circle_d(cx, cy, r):
    return "M%s,%s a%s,%s 0 1,0 %s,0 a%s,%s 0 1,0 %s,0 Z" % (cx - r, cy, r, r, 2 * r, r, r, -2 * r)


def round_rect_d(x, y, w, h, r):
    return ("M%s,%s H%s Q%s,%s %s,%s V%s Q%s,%s %s,%s H%s Q%s,%s %s,%s V%s Q%s,%s %s,%s Z"
            % (x + r, y, x + w - r, x + w, y, x + w, y + r, y + h - r, x + w, y + h, x + w - r, y + h,
               x + r, x, y + h, x, y + h - r, y + r, x, y, x + r, y))


def glow_rect(x, y, w, h, r, colour, layers=6, step=1.6, opacity=0.07):
    """A soft halo around a rounded rectangle: strokes growing outwards, each faint."""
    out = []
    for i in range(layers):
        out.append(stroke(round_rect_d(x, y, w, h, r), colour, 2 + i * 2 * step, opacity * (1 - i / layers)))
    return "".join(out)


# ------------------------------------------------------------------ line icons

def microphone_d():
    return ("M9,4 a3,3 0 0,1 6,0 V11 a3,3 0 0,1 -6,0 Z", "M5.5,10.5 a6.5,6.5 0 0,0 13,0 M12,17 V20.5 M8.5,20.5 H15.5")


def camera_d():
    return round_rect_d(2.5, 6.5, 13, 11, 2.5), "M15.5,10.5 L21.5,7 V17 L15.5,13.5"


def screen_d():
    return round_rect_d(2.5, 4, 19, 13, 2), "M8,20.5 H16 M12,17 V20.5 M12,13.5 V8 M9.5,10.5 L12,8 L14.5,10.5"


def gear_d(cx=12, cy=12, outer=10, inner=7.6, teeth=8):
    points = []
    for i in range(teeth * 4):
        a = (i / (teeth * 4)) * 2 * math.pi - math.pi / 2
        r = outer if (i % 4) in (1, 2) else inner
        points.append("%.3f,%.3f" % (cx + r * math.cos(a), cy + r * math.sin(a)))
    return "M" + " L".join(points) + " Z " + circle_d(cx, cy, 3.2)


def line_icon(paths, colour="#FFFFFF", width=1.8, size=24, extra=""):
    return svg(size, size, "".join(stroke(d, colour, width) for d in paths) + extra)


def write_toolbar_icons(form, width=1.8, slash_width=2):
    """The toolbar toggles of one form (tablet, phone): microphone, camera and
    screen share, each also struck through in red."""
    mic_body, mic_stand = microphone_d()
    slash = stroke("M4,3.5 L20,20.5", RED, slash_width)
    for name, paths, extra in (
            ("microphone", [mic_body, mic_stand], ""),
            ("microphone_off", [mic_body, mic_stand], slash),
            ("camera", list(camera_d()), ""),
            ("camera_off", list(camera_d()), slash),
            ("sharescreen", list(screen_d()), ""),
            ("sharescreen_off", list(screen_d()), slash)):
        write("icons/svg/classroom_toolbar_button_%s_%s.svg" % (name, form), line_icon(paths, width=width, extra=extra))


def write_icons():
    mic_body, mic_stand = microphone_d()
    slash_mono = stroke("M4,3.5 L20,20.5", "#000000", 2)

    # Toolbar (20 × 20 laid out).
    write_toolbar_icons("tablet")

    # Icons the kit tints (monochrome; the colour comes at use).
    write("icons/svg/icon_microphone.svg", line_icon([mic_body, mic_stand], "#000000"))
    write("icons/svg/icon_microphone_slash.svg", line_icon([mic_body, mic_stand], "#000000", extra=slash_mono))
    write("icons/svg/icon_tick_circle.svg",
          svg(24, 24, stroke(circle_d(12, 12, 9.6), "#000000", 1.8) +
              stroke("M7.6,12.3 L10.7,15.3 L16.4,9.1", "#000000", 2.2)))
    write("icons/svg/icon_chevron_right.svg", line_icon(["M9,5 L16,12 L9,19"], "#000000", 2.2))
    write("icons/svg/icon_gear.svg",
          svg(24, 24, '<path d="%s" fill="#000000" fill-rule="evenodd"/>' % gear_d()))
    write("icons/svg/icon_question_mark.svg",
          svg(24, 24, stroke("M8.5,8.6 Q8.5,4.5 12,4.5 Q15.5,4.5 15.5,8 Q15.5,10.2 13.2,11.4 Q12,12 12,14",
                             "#000000", 2.4) + fill(circle_d(12, 19, 1.6), "#000000")))

    # Settings menu (tinted) and panels.
    write("icons/svg/settings_training.svg",
          svg(20, 20, stroke(circle_d(10, 10, 8), "#000000", 1.6) + stroke(circle_d(10, 10, 4.5), "#000000", 1.6) +
              fill(circle_d(10, 10, 1.8), "#000000")))
    write("icons/svg/settings_device.svg",
          svg(20, 20, stroke(round_rect_d(2, 3, 16, 10.5, 1.8), "#000000", 1.6) +
              stroke("M7,17 H13 M10,13.5 V17", "#000000", 1.6)))
    write("icons/svg/settings_upload_log.svg",
          svg(20, 20, stroke("M3,12.5 V15.5 Q3,17 4.5,17 H15.5 Q17,17 17,15.5 V12.5", "#000000", 1.6) +
              stroke("M10,13 V3.5 M6.5,7 L10,3.5 L13.5,7", "#000000", 1.6)))
    write("icons/svg/settings_audio_play.svg",
          svg(24, 24, fill(circle_d(12, 12, 10.5), "#000000", 0.25) +
              fill("M9.5,7.5 L17,12 L9.5,16.5 Z", "#000000")))
    write("icons/svg/settings_upload_log_detail.svg", svg(77, 90,
          glow_rect(8, 6, 61, 78, 8, CYAN, 4, 1.2, 0.05) +
          '<path d="%s" fill="url(#paper)" stroke="url(#edge)" stroke-width="1.5"/>' % round_rect_d(8, 6, 61, 78, 8) +
          "".join(stroke("M20,%s H%s" % (24 + i * 10, 57 - (i % 2) * 10), LIGHT_BLUE, 2.4, 0.7) for i in range(4)) +
          fill(circle_d(52, 68, 13), BLUE) + stroke("M52,74 V62 M47,66.5 L52,61.5 L57,66.5", "#FFFFFF", 2.4),
          lin("paper", 0, 0, 0, 1, [(0, "#16386F", 1), (1, "#0A1F47", 1)]) +
          lin("edge", 0, 0, 0, 1, [(0, CYAN, 0.9), (1, BLUE, 0.3)])))

    # Classroom pictures.
    write("icons/svg/classroom_screen_camera.svg", svg(66, 66,
          fill(circle_d(33, 33, 33), "url(#halo)") + fill(circle_d(33, 33, 24), "url(#disc)") +
          stroke(circle_d(33, 33, 24), CYAN, 1, 0.45) +
          '<g transform="translate(21,21)">%s</g>' % "".join(stroke(d, "#FFFFFF", 1.8, 0.9) for d in camera_d()) +
          '<g transform="translate(21,21)">%s</g>' % stroke("M4,3.5 L20,20.5", "#FFFFFF", 1.8, 0.9),
          rad("halo", 33, 33, 33, [(0.6, BLUE, 0.35), (1, BLUE, 0)]) +
          lin("disc", 0, 0, 0, 1, [(0, "#1B4A9A", 1), (1, "#0B2452", 1)])))
    write("icons/svg/classroom_prepare_clock_total.svg",
          svg(14, 14, stroke(circle_d(7, 7, 5.8), CYAN, 1.3) + stroke("M7,3.8 V7 L9.4,8.4", CYAN, 1.3)))
    write("icons/svg/classroom_prepare_clock_used.svg",
          svg(14, 14, stroke(circle_d(7, 7, 5.8), GREEN, 1.3) +
              fill("M7,7 V2.6 A4.4,4.4 0 0,1 11.4,7 Z", GREEN, 0.9)))
    write("icons/svg/classroom_waiting_three_dots.svg",
          svg(40, 10, "".join(fill(circle_d(5 + 15 * i, 5, 4), CYAN, 0.35 + 0.3 * i) for i in range(3))))

    for name, body in (
            ("camera", "".join(stroke(d, "#FFFFFF", 1.7) for d in camera_d())),
            ("microphone", stroke(mic_body, "#FFFFFF", 1.7) + stroke(mic_stand, "#FFFFFF", 1.7)),
            ("speaker", fill("M3.5,9 H7.5 L12.5,4.5 V19.5 L7.5,15 H3.5 Z", "#FFFFFF") +
             stroke("M15.5,9 Q17.5,12 15.5,15 M18,6.5 Q22,12 18,17.5", "#FFFFFF", 1.7))):
        write("icons/svg/classroom_device_%s.svg" % name, svg(46, 46,
              fill(circle_d(23, 23, 23), "url(#halo)") + fill(circle_d(23, 23, 18), "url(#disc)") +
              stroke(circle_d(23, 23, 18), CYAN, 1, 0.6) + '<g transform="translate(11,11)">%s</g>' % body,
              rad("halo", 23, 23, 23, [(0.7, CYAN, 0.25), (1, CYAN, 0)]) +
              lin("disc", 0, 0, 1, 1, [(0, "#2A64C8", 1), (1, "#0D2656", 1)])))

    feature_defs = (rad("halo", 24, 24, 24, [(0.55, BLUE, 0.45), (1, BLUE, 0)]) +
                    lin("tile", 0, 0, 1, 1, [(0, "#2F7DF0", 1), (1, "#123C86", 1)]) +
                    lin("shine", 0, 0, 0, 1, [(0, CYAN, 0.9), (1, CYAN, 0.1)]))
    tile = (fill(circle_d(24, 24, 24), "url(#halo)") +
            '<path d="%s" fill="url(#tile)" stroke="url(#shine)" stroke-width="1"/>' % round_rect_d(9, 9, 30, 30, 8))
    write("icons/svg/classroom_feature_document.svg", svg(48, 48, tile +
          stroke(round_rect_d(17, 14, 14, 19, 2), "#FFFFFF", 1.6) +
          stroke("M20.5,20 H27.5 M20.5,24 H27.5 M20.5,28 H24.5", "#FFFFFF", 1.5), feature_defs))
    write("icons/svg/classroom_feature_brain.svg", svg(48, 48, tile +
          stroke("M24,15.5 Q19,14 17.5,18.5 Q14.5,20.5 16.5,24.5 Q15,28.5 19,30.5 Q21,33.5 24,31.5 Z", "#FFFFFF",
                 1.5) +
          stroke("M24,15.5 Q29,14 30.5,18.5 Q33.5,20.5 31.5,24.5 Q33,28.5 29,30.5 Q27,33.5 24,31.5", "#FFFFFF",
                 1.5) + stroke("M20,21.5 Q22,22 22,24.5 M28,21.5 Q26,22 26,24.5 M20,27 H22", CYAN, 1.2),
          feature_defs))
    write("icons/svg/classroom_feature_chart.svg", svg(48, 48, tile +
          stroke("M16,32 H32", "#FFFFFF", 1.5) +
          "".join(fill(round_rect_d(17.5 + 5 * i, 29 - h, 3, h, 1), "#FFFFFF", 0.55 + 0.15 * i)
                  for i, h in enumerate((5, 9, 7, 12))) +
          stroke("M17,22 L22,17.5 L27,20 L32,14.5", CYAN, 1.6), feature_defs))

    write("icons/svg/classroom_ongoing_guardian_heart.svg", svg(24, 24,
          fill(circle_d(12, 12, 12), "url(#halo)") +
          '<path d="M12,19.5 L5.6,13.2 Q3,10.5 4.6,7.6 Q6.8,4.6 10,6.2 Q11.2,6.9 12,8 Q12.8,6.9 14,6.2 '
          'Q17.2,4.6 19.4,7.6 Q21,10.5 18.4,13.2 Z" fill="url(#heart)"/>' +
          stroke("M7.2,9.2 Q7.8,7.6 9.4,7.6", "#FFFFFF", 1.1, 0.7),
          rad("halo", 12, 12, 12, [(0.5, "#FF6F91", 0.35), (1, "#FF6F91", 0)]) +
          lin("heart", 0, 0, 0, 1, [(0, "#FF9BB3", 1), (1, "#F0446B", 1)])))
    write("icons/svg/classroom_ongoing_auditor_eye.svg", svg(24, 24,
          fill(circle_d(12, 12, 12), "url(#halo)") +
          '<path d="M3,12 Q7.5,5.5 12,5.5 Q16.5,5.5 21,12 Q16.5,18.5 12,18.5 Q7.5,18.5 3,12 Z" fill="url(#lid)"/>' +
          fill(circle_d(12, 12, 3.6), "#0A2A66") + fill(circle_d(13.2, 10.8, 1.1), "#FFFFFF"),
          rad("halo", 12, 12, 12, [(0.5, CYAN, 0.3), (1, CYAN, 0)]) +
          lin("lid", 0, 0, 0, 1, [(0, "#FFFFFF", 1), (1, CYAN, 1)])))


# ------------------------------------------------------------------ larger pictures

def write_images():
    # Clock card: two panels of 248 × 118 whose slanted edges meet.
    panel_defs = (lin("panel", 0, 0, 0, 1, [(0, "#123A7A", 0.95), (1, "#071A40", 0.95)]) +
                  lin("edge", 0, 0, 1, 1, [(0, CYAN, 0.85), (0.6, BLUE, 0.5), (1, BLUE, 0.15)]) +
                  rad("spot", 60, 0, 120, [(0, CYAN, 0.22), (1, CYAN, 0)]))
    write("images/svg/classroom_prepare_clock_card_left.svg", svg(248, 118,
          fill("M16,0 H248 L221,118 H16 Q0,118 0,102 V16 Q0,0 16,0 Z", "url(#panel)") +
          fill("M16,0 H248 L221,118 H16 Q0,118 0,102 V16 Q0,0 16,0 Z", "url(#spot)") +
          '<path d="M16,0.8 H246.9 L220.4,117.2 H16 Q0.8,117.2 0.8,102 V16 Q0.8,0.8 16,0.8 Z" fill="none"'
          ' stroke="url(#edge)" stroke-width="1.6"/>', panel_defs))
    panel_defs_right = panel_defs.replace('cx="60"', 'cx="188"')
    write("images/svg/classroom_prepare_clock_card_right.svg", svg(248, 118,
          fill("M27,0 H232 Q248,0 248,16 V102 Q248,118 232,118 H0 Z", "url(#panel)") +
          fill("M27,0 H232 Q248,0 248,16 V102 Q248,118 232,118 H0 Z", "url(#spot)") +
          '<path d="M27.6,0.8 H232 Q247.2,0.8 247.2,16 V102 Q247.2,117.2 232,117.2 H1.1 Z" fill="none"'
          ' stroke="url(#edge)" stroke-width="1.6"/>', panel_defs_right))

    # The finish confirmation's box (613 × 499) and the member-left box (415 × 279).
    def dialog_box(w, h, inset, radius, notch):
        x, y, bw, bh = inset, inset, w - 2 * inset, h - 2 * inset
        body = round_rect_d(x, y, bw, bh, radius)
        defs = (lin("body", 0, 0, 0, 1, [(0, "#0E3170", 1), (0.45, "#09214D", 1), (1, "#061434", 1)]) +
                lin("rim", 0, 0, 0, 1, [(0, CYAN, 1), (0.35, "#3C8CF2", 0.7), (1, BLUE, 0.25)]) +
                rad("top", w / 2, y, bw * 0.42, [(0, CYAN, 0.34), (0.6, CYAN, 0.08), (1, CYAN, 0)]) +
                rad("floor", w / 2, y + bh, bw * 0.5, [(0, BLUE, 0.28), (1, BLUE, 0)]) +
                lin("bar", 0, 0, 1, 0, [(0, CYAN, 0), (0.5, "#FFFFFF", 0.95), (1, CYAN, 0)]))
        parts = [glow_rect(x, y, bw, bh, radius, "#2E8BFF", 5, inset / 5.0, 0.1),
                 '<path d="%s" fill="url(#body)"/>' % body,
                 fill(body, "url(#top)"), fill(body, "url(#floor)"),
                 '<path d="%s" fill="none" stroke="url(#rim)" stroke-width="2"/>' % body,
                 stroke(round_rect_d(x + 7, y + 7, bw - 14, bh - 14, max(radius - 6, 2)), LIGHT_BLUE, 1, 0.18)]
        # Corner brackets.
        arm = min(bw, bh) * 0.09
        for cx, cy, sx, sy in ((x, y, 1, 1), (x + bw, y, -1, 1), (x, y + bh, 1, -1), (x + bw, y + bh, -1, -1)):
            ox, oy = cx + sx * 4, cy + sy * 4
            parts.append(stroke("M%s,%s V%s Q%s,%s %s,%s H%s" % (
                ox, oy + sy * (radius + arm), oy + sy * radius, ox, oy, ox + sx * radius, oy, ox + sx * (radius + arm)),
                CYAN, 2.4, 0.9))
        # A bright bar on the top edge; the member-left box leaves room for the avatar.
        bar_w = bw * (0.28 if notch else 0.4)
        parts.append(fill(round_rect_d(w / 2 - bar_w / 2, y - 1.5, bar_w, 3, 1.5), "url(#bar)"))
        return svg(w, h, "".join(parts), defs)

    write("images/svg/classroom_ongoing_dialog_box_1.svg", dialog_box(613, 499, 6, 28, False))
    write("images/svg/classroom_ongoing_dialog_box_2.svg", dialog_box(415, 279, 4, 22, True))

    write("images/svg/classroom_ongoing_exit.svg", svg(80, 80,
          fill(circle_d(40, 40, 40), "url(#halo)") + fill(circle_d(40, 40, 27), "url(#disc)") +
          stroke(circle_d(40, 40, 27), "url(#rim)", 1.6) +
          stroke("M42,27 H33 Q30,27 30,30 V50 Q30,53 33,53 H42", "#FFFFFF", 2.6) +
          stroke("M37,40 H54 M48.5,34.5 L54,40 L48.5,45.5", "#FFFFFF", 2.6),
          rad("halo", 40, 40, 40, [(0.55, "#FF6B6B", 0.4), (1, "#FF6B6B", 0)]) +
          lin("disc", 0, 0, 0, 1, [(0, "#FF8A7A", 1), (1, "#E0394F", 1)]) +
          lin("rim", 0, 0, 0, 1, [(0, "#FFFFFF", 0.9), (1, "#FFFFFF", 0.1)])))

    # Side-panel titles: our own stroke lettering, white fading into cyan,
    # between two wings that fade out towards the edges. Drawn at the width
    # the side panel gives them (237.75 and 213.975) so that both fit its
    # 70-px title area one above the other.
    def title(text_d, text_w, text_h, stroke_w, w, h):
        tx, ty = (w - text_w) / 2, (h - text_h) / 2
        wing = max(0.0, tx - 8)
        defs = (lin("ink", 0, ty, 0, ty + text_h, [(0, "#FFFFFF", 1), (0.55, "#DDFBFF", 1), (1, CYAN, 1)],
                    "userSpaceOnUse") +
                lin("left", 0, 0, 1, 0, [(0, CYAN, 0), (1, CYAN, 0.9)]) +
                lin("right", 0, 0, 1, 0, [(0, CYAN, 0.9), (1, CYAN, 0)]))
        body = '<g transform="translate(%.3f,%.3f)">%s</g>' % (tx, ty, stroke(text_d, "url(#ink)", stroke_w))
        if wing > 4:
            mid = h / 2
            body += fill(round_rect_d(0, mid - 0.6, wing, 1.2, 0.6), "url(#left)")
            body += fill(round_rect_d(w - wing, mid - 0.6, wing, 1.2, 0.6), "url(#right)")
            body += fill("M%.3f,%.3f l2.4,-2.4 l2.4,2.4 l-2.4,2.4 Z" % (wing - 1, mid), CYAN)
            body += fill("M%.3f,%.3f l2.4,-2.4 l2.4,2.4 l-2.4,2.4 Z" % (w - wing - 3.8, mid), CYAN)
        return svg(w, h, body, defs)

    zh_d, zh_w = lettering.han_path("知行坞", 2.1)
    write("images/svg/classroom_ongoing_title_zh.svg", title(zh_d, zh_w, 21, 2.2, 237.75, 28))
    en_d, en_w = lettering.latin_path("FOCUS PRACTICE POD", 1.8)
    write("images/svg/classroom_ongoing_title_en.svg", title(en_d, en_w, 10.8, 1.4, 213.975, 18))


# ------------------------------------------------------------------ bitmaps

def person(canvas, cx, cy, scale, colour):
    """A head and shoulders, centred at (cx, cy)."""
    head = sd_circle(cx, cy - 0.32 * scale, 0.2 * scale)
    shoulders = sd_circle(cx, cy + 0.5 * scale, 0.42 * scale)
    cut = cy + 0.45 * scale
    body = lambda x, y: max(shoulders(x, y), y - cut)  # noqa: E731
    canvas.fill(sd_union(head, body), colour, (cx - scale, cy - scale, cx + scale, cy + scale))


def write_bitmaps():
    cyan, blue = rgba(0xFF44F6FF), rgba(0xFF236FD9)

    # Scroll hint arrow, 24 × 24 laid out.
    c = Canvas(48, 48)
    for i, alpha in ((0, 0.45), (1, 1.0)):
        y = 12 + i * 11
        c.fill(sd_polyline([(12, y), (24, y + 11), (36, y)], 4.2), solid((*cyan[:3], alpha)), (8, y - 4, 40, y + 16))
    c.save_png(os.path.join(ROOT, "images/png/classroom_auth_arrow.png"))

    # Inspect badge background, 105 × 23 laid out.
    c = Canvas(210, 46)
    pill = sd_round_box(2, 2, 208, 44, 21)
    c.fill(pill, linear(0, 0, 210, 0, [(0, (0.05, 0.16, 0.38, 0.92)), (0.5, (0.09, 0.26, 0.55, 0.92)),
                                       (1, (0.05, 0.16, 0.38, 0.92))]))
    c.fill(pill, radial(105, 0, 90, [(0, (*cyan[:3], 0.3)), (1, (*cyan[:3], 0))]))
    c.fill(sd_subtract(pill, sd_round_box(4.4, 4.4, 205.6, 41.6, 18.6)),
           linear(0, 0, 0, 46, [(0, (*cyan[:3], 0.9)), (1, (*blue[:3], 0.35))]))
    c.save_png(os.path.join(ROOT, "images/png/classroom_ongoing_auditor_box_background.png"))

    # The round avatar of the member-left dialog (square; laid out up to 240 px).
    size = 480
    c = Canvas(size, size)
    m = size / 2
    c.glow(m, m, m, (*cyan[:3], 0.55))
    c.fill(sd_circle(m, m, 180), linear(0, 60, 0, 420, [(0, (0.16, 0.42, 0.86, 1)), (1, (0.04, 0.12, 0.3, 1))]))
    c.fill(sd_circle(m, m, 180), radial(m, 120, 200, [(0, (*cyan[:3], 0.35)), (1, (*cyan[:3], 0))]))
    person(c, m, m + 20, 190, linear(0, 140, 0, 400, [(0, (1, 1, 1, 0.95)), (1, (0.7, 0.93, 1, 0.85))]))
    c.fill(sd_ring(m, m, 184, 8), linear(0, 50, 0, 430, [(0, (1, 1, 1, 1)), (0.5, cyan), (1, blue)]))
    c.fill(sd_arc(m, m, 204, 5, -math.pi * 0.85, math.pi * 0.7), solid((*cyan[:3], 0.8)))
    c.save_png(os.path.join(ROOT, "images/png/classroom_ongoing_circle_avatar.png"))

    # Screen-share prompt: a screen with a share arrow, 200 × 140 laid out.
    c = Canvas(400, 280)
    c.glow(200, 130, 190, (*blue[:3], 0.55))
    c.fill(sd_round_box(60, 40, 340, 210, 18), linear(0, 40, 0, 210, [(0, (0.13, 0.36, 0.78, 1)),
                                                                      (1, (0.05, 0.15, 0.38, 1))]))
    c.fill(sd_subtract(sd_round_box(60, 40, 340, 210, 18), sd_round_box(66, 46, 334, 204, 12)),
           linear(0, 40, 0, 210, [(0, (*cyan[:3], 1)), (1, (*blue[:3], 0.6))]))
    c.fill(sd_union(sd_segment(200, 175, 200, 95, 14), sd_polyline([(165, 125), (200, 90), (235, 125)], 14)),
           solid((1, 1, 1, 1)))
    c.fill(sd_union(sd_segment(200, 210, 200, 236, 10), sd_segment(150, 240, 250, 240, 10)),
           solid((*cyan[:3], 0.9)))
    c.save_png(os.path.join(ROOT, "images/png/classroom_ongoing_screen_share.png"))

    # Backdrop of the waiting ring: 400 px wide laid out; the ring (27 % of the
    # width) sits at alignment (0.02, 0.35).
    w, h = 800, 480
    ring = 0.27 * w
    rx = (w - ring) / 2 * 1.02 + ring / 2
    ry = (h - ring) / 2 * 1.35 + ring / 2
    c = Canvas(w, h)
    c.glow(rx, ry, 330, (*blue[:3], 0.55), (0, 0, w, h))
    c.glow(rx, ry, 190, (*cyan[:3], 0.35), (0, 0, w, h))
    for r, a in ((150, 0.35), (200, 0.22), (260, 0.12)):
        c.fill(sd_ring(rx, ry, r, 2), solid((*cyan[:3], a)), (rx - r - 3, ry - r - 3, rx + r + 3, ry + r + 3))
    for i in range(14):
        a = i * 2.4
        r = 150 + (i * 37) % 120
        px, py = rx + r * math.cos(a), ry + r * math.sin(a) * 0.8
        c.glow(px, py, 9 + (i % 3) * 3, (1, 1, 1, 0.5), (0, 0, w, h))
    c.fill(sd_circle(rx, ry, ring / 2 - 6), radial(rx, ry - 30, ring / 2,
                                                   [(0, (0.2, 0.5, 0.95, 1)), (1, (0.05, 0.15, 0.4, 1))]))
    person(c, rx, ry + 10, ring * 0.42, solid((1, 1, 1, 0.9)))
    c.save_png(os.path.join(ROOT, "images/png/classroom_ongoing_ring_avatar_background.png"))

    # Camera preview backdrop of the settings, 320 × 180 laid out.
    c = Canvas(640, 360)
    c.fill_rect(0, 0, 640, 360, linear(0, 0, 0, 360, [(0, (0.06, 0.16, 0.36, 1)), (1, (0.02, 0.07, 0.18, 1))]))
    c.glow(320, 200, 300, (*blue[:3], 0.45))
    c.fill(sd_round_box(260, 150, 380, 230, 14), solid((1, 1, 1, 0.18)))
    c.fill(sd_circle(320, 190, 26), solid((1, 1, 1, 0.25)))
    c.fill(sd_ring(320, 190, 26, 6), solid((1, 1, 1, 0.3)))
    c.save_png(os.path.join(ROOT, "images/png/settings_camera_preview_backdrop.png"))


def write_ring_gif():
    """The waiting ring: a bright arc running round a faint track, 108 px laid out."""
    size, frames = 216, 16
    m = size / 2
    cyan = rgba(0xFF44F6FF)
    out = []
    for i in range(frames):
        c = Canvas(size, size)
        c.fill(sd_ring(m, m, 92, 6), solid((*cyan[:3], 0.25)))
        start = i * 2 * math.pi / frames
        for k in range(10):
            sweep = math.pi * (0.15 + 0.08 * k)
            c.fill(sd_arc(m, m, 92, 8 - k * 0.4, start - sweep, sweep), solid((0.6 + 0.04 * k, 1, 1, 0.2)))
        c.fill(sd_circle(m + 92 * math.cos(start), m + 92 * math.sin(start), 8), solid((1, 1, 1, 1)))
        out.append(c)
    bg = rgba(0xFF0B2A66)
    save_gif(os.path.join(ROOT, "images/gif/classroom_ongoing_ring_avatar.gif"), out, 6,
             tuple(round(v * 255) / 255 for v in bg[:3]))


def write_virtual_backgrounds():
    """Camera backgrounds, one mood per role: a calm room of light and soft
    round highlights."""
    w, h = 1280, 720
    moods = {
        "teacher_tresk_camera_virtual_background.jpg": ((0.07, 0.2, 0.45), (0.02, 0.07, 0.2), (0.45, 0.8, 1.0)),
        "student_tresk_camera_virtual_background.jpg": ((0.06, 0.35, 0.38), (0.02, 0.1, 0.16), (0.55, 1.0, 0.8)),
        "consultant_tresk_camera_virtual_background.jpg": ((0.25, 0.16, 0.45), (0.06, 0.04, 0.16), (0.9, 0.7, 1.0)),
        "tresk_camera_virtual_background.jpg": ((0.2, 0.24, 0.3), (0.05, 0.06, 0.09), (0.95, 0.9, 0.8)),
    }
    for index, (name, (top, bottom, light)) in enumerate(moods.items()):
        c = Canvas(w, h)
        c.fill_rect(0, 0, w, h, linear(0, 0, 0, h, [(0, (*top, 1)), (1, (*bottom, 1))]))
        # Window light from the upper left and a floor line.
        c.glow(w * 0.22, h * 0.18, w * 0.55, (*light, 0.28))
        c.fill(sd_round_box(-20, h * 0.72, w + 20, h + 20, 4), solid((*bottom, 0.55)))
        c.fill(sd_segment(0, h * 0.72, w, h * 0.72, 2), solid((*light, 0.18)))
        # Shelves with a few books on the right.
        for s in range(3):
            y = h * (0.3 + 0.14 * s)
            c.fill(sd_round_box(w * 0.68, y, w * 0.94, y + 6, 2), solid((*light, 0.22)))
            x = w * 0.7
            for b in range(6 + (s + index) % 3):
                bw = 14 + ((b * 7 + s * 3 + index) % 5) * 4
                bh = 40 + ((b * 11 + s * 5 + index) % 4) * 9
                tint = (light[0] * (0.5 + 0.1 * (b % 3)), light[1] * 0.6, light[2] * (0.7 - 0.1 * (b % 2)), 0.5)
                c.fill(sd_round_box(x, y - bh, x + bw, y - 1, 2), solid(tint))
                x += bw + 5
        # Soft round highlights.
        for k in range(9):
            px = (k * 397 + index * 131) % w
            py = h * 0.1 + ((k * 211 + index * 59) % int(h * 0.5))
            c.glow(px, py, 30 + (k % 4) * 18, (*light, 0.18))
        c.save_jpeg(os.path.join(ROOT, "images/jpg", name))


# ------------------------------------------------------------------ phone classroom frame and steps

def path_polylines(d, steps=8):
    """Absolute path data (M, L, H, V, Q, Z) as polylines, curves sampled."""
    lines, line, cmd, nums = [], [], None, []
    x = y = 0.0
    start = (0.0, 0.0)
    tokens = re.findall(r"[A-Za-z]|-?[0-9.]+", d)
    i = 0
    while i < len(tokens):
        tok = tokens[i]
        if tok.isalpha():
            cmd = tok
            i += 1
            if cmd == "Z":
                line.append(start)
                x, y = start
            continue
        if cmd == "M":
            if len(line) > 1:
                lines.append(line)
            x, y = float(tokens[i]), float(tokens[i + 1])
            start, line, i = (x, y), [(x, y)], i + 2
            cmd = "L"
        elif cmd == "L":
            x, y = float(tokens[i]), float(tokens[i + 1])
            line.append((x, y))
            i += 2
        elif cmd == "H":
            x = float(tokens[i])
            line.append((x, y))
            i += 1
        elif cmd == "V":
            y = float(tokens[i])
            line.append((x, y))
            i += 1
        elif cmd == "Q":
            cx, cy, ex, ey = (float(t) for t in tokens[i:i + 4])
            for k in range(1, steps + 1):
                t = k / steps
                line.append(((1 - t) ** 2 * x + 2 * (1 - t) * t * cx + t * t * ex,
                             (1 - t) ** 2 * y + 2 * (1 - t) * t * cy + t * t * ey))
            x, y, i = ex, ey, i + 4
        else:
            raise ValueError("unsupported path command " + str(cmd))
    if len(line) > 1:
        lines.append(line)
    return lines


def sd_polygon(points):
    """Signed distance to a closed polygon (negative inside)."""
    def f(x, y):
        d = float("inf")
        inside = False
        n = len(points)
        for k in range(n):
            ax, ay = points[k]
            bx, by = points[(k + 1) % n]
            ex, ey = bx - ax, by - ay
            t = max(0.0, min(1.0, ((x - ax) * ex + (y - ay) * ey) / ((ex * ex + ey * ey) or 1e-9)))
            d = min(d, math.hypot(x - ax - ex * t, y - ay - ey * t))
            if (ay > y) != (by > y) and x < ax + (y - ay) * ex / ((by - ay) or 1e-9):
                inside = not inside
        return -d if inside else d
    return f


def write_phone():
    # The phone header's settings button: a hollow gear, tinted at use.
    write("icons/svg/classroom_settings_hollow.svg",
          svg(24, 24, stroke(gear_d(12, 12, 10, 7.8, 8), "#000000", 1.6) + stroke(circle_d(12, 12, 3.2), "#000000", 1.6)))

    # The phone permission cards' device icons (32 × 32): a glowing disc in
    # the device's own colour with the device's line picture.
    mic_body, mic_stand = microphone_d()
    speaker = (fill("M3.5,9 H7.5 L12.5,4.5 V19.5 L7.5,15 H3.5 Z", "#FFFFFF") +
               stroke("M15.5,9 Q17.5,12 15.5,15 M18,6.5 Q22,12 18,17.5", "#FFFFFF", 1.8))
    for name, body, top, bottom in (
            ("speaker", speaker, "#3D8BFF", "#1446A8"),
            ("microphone", stroke(mic_body, "#FFFFFF", 1.8) + stroke(mic_stand, "#FFFFFF", 1.8), "#35D39A", "#0E7A5A"),
            ("camera", "".join(stroke(d, "#FFFFFF", 1.8) for d in camera_d()), "#9B7BFF", "#4B2FB0")):
        write("icons/svg/classroom_device_%s_circle.svg" % name, svg(32, 32,
              fill(circle_d(16, 16, 16), "url(#halo)") + fill(circle_d(16, 16, 13.5), "url(#disc)") +
              stroke(circle_d(16, 16, 13.5), "#FFFFFF", 0.8, 0.35) +
              '<g transform="translate(7.6,7.6) scale(0.7)">%s</g>' % body,
              rad("halo", 16, 16, 16, [(0.75, top, 0.35), (1, top, 0)]) +
              lin("disc", 0, 0, 1, 1, [(0, top, 1), (1, bottom, 1)])))

    cyan, blue, green = rgba(0xFF44F6FF), rgba(0xFF2483F9), rgba(0xFF4CC793)

    # The product logo, 14 high laid out: a rounded tile with a "V" and the
    # name in our stroke lettering.
    word, word_w = lettering.latin_path("VELMORA", 3.0)
    h = 28
    w = int(math.ceil(28 + 9 + word_w + 3))
    c = Canvas(w, h)
    c.fill(sd_round_box(1, 1, 27, 27, 7), linear(0, 0, 28, 28, [(0, (*cyan[:3], 1)), (1, (*blue[:3], 1))]))
    c.fill(sd_polyline([(8.5, 9), (14, 20), (19.5, 9)], 3.2), solid((1, 1, 1, 1)), (4, 4, 24, 24))
    ink = linear(0, 5, 0, 23, [(0, (1, 1, 1, 1)), (1, (0.75, 0.97, 1, 1))])
    for line in path_polylines(word):
        pts = [(37 + px, 5 + py) for px, py in line]
        xs, ys = [p[0] for p in pts], [p[1] for p in pts]
        c.fill(sd_polyline(pts, 2.6), ink, (min(xs) - 3, min(ys) - 3, max(xs) + 3, max(ys) + 3))
    c.save_png(os.path.join(ROOT, "images/png/velmo_logo.png"))

    # The permission step's shield, 81 wide laid out: a glowing shield with a
    # check mark.
    w, h = 162, 180
    c = Canvas(w, h)
    c.glow(81, 92, 80, (*blue[:3], 0.5))
    outline = [(81, 18)]
    outline += [(81 + 58 * t, 18 + 14 * t * t) for t in (0.35, 0.7, 1.0)]
    outline += [(139, 60), (137, 96)]
    outline += [(81 + 56 * (1 - t), 96 + 64 * t - 8 * t * t) for t in (0.3, 0.6, 0.85)]
    outline += [(81, 160)]
    outline += [(2 * 81 - px, py) for px, py in reversed(outline[1:-1])]
    shield = sd_polygon(outline)
    c.fill(shield, linear(0, 18, 0, 160, [(0, (0.16, 0.45, 0.95, 1)), (1, (0.04, 0.13, 0.36, 1))]))
    c.fill(shield, radial(81, 30, 90, [(0, (*cyan[:3], 0.35)), (1, (*cyan[:3], 0))]))
    inner = sd_polygon([(81 + (px - 81) * 0.86, 26 + (py - 18) * 0.86) for px, py in outline])
    c.fill(sd_subtract(shield, inner), linear(0, 18, 0, 160, [(0, (*cyan[:3], 1)), (1, (*blue[:3], 0.5))]))
    c.fill(sd_polyline([(58, 88), (75, 105), (106, 72)], 11), solid((*green[:3], 0.35)), (40, 55, 125, 125))
    c.fill(sd_polyline([(58, 88), (75, 105), (106, 72)], 8), solid((1, 1, 1, 1)), (45, 60, 120, 118))
    c.save_png(os.path.join(ROOT, "images/png/classroom_device_check_shield.png"))


# ------------------------------------------------------------------ phone toolbar

def write_phone_toolbar():
    """The phone toolbars: six 24-px toggle icons, the arrow handle, and the
    round 70-px button's still and animated backgrounds."""
    write_toolbar_icons("phone", width=2, slash_width=2.2)

    # The handle of a collapsed toolbar: a tab with an upward chevron, 44 x 31
    # (drawn contained: sideways it sits centred in a 44 x 44 box).
    write("images/svg/classroom_toolbar_arrow_phone.svg", svg(44, 31,
          '<path d="%s" fill="url(#tab)" stroke="url(#rim)" stroke-width="1"/>' % round_rect_d(3, 3, 38, 27, 13.5) +
          stroke("M14,18.5 L22,11 L30,18.5", "#FFFFFF", 2.6) + stroke("M17.5,24 L22,20 L26.5,24", CYAN, 1.8, 0.6),
          lin("tab", 0, 0, 0, 1, [(0, "#1E4E9E", 0.95), (1, NAVY, 0.95)]) +
          lin("rim", 0, 0, 0, 1, [(0, CYAN, 0.9), (1, BLUE, 0.2)])))

    # The round button (70 laid out, drawn at 140): a deep blue disc with a
    # light rim over a faint halo, in the upper part; the label goes below it.
    cyan, blue = rgba(0xFF44F6FF), rgba(0xFF236FD9)
    size, mx, my, r = 140, 70, 58, 46
    c = Canvas(size, size)
    c.glow(mx, my, 64, (*blue[:3], 0.5))
    c.fill(sd_circle(mx, my, r), linear(0, my - r, 0, my + r, [(0, (0.14, 0.36, 0.78, 1)), (1, (0.04, 0.12, 0.32, 1))]))
    c.fill(sd_circle(mx, my, r), radial(mx, my - 34, 56, [(0, (*cyan[:3], 0.35)), (1, (*cyan[:3], 0))]))
    c.fill(sd_ring(mx, my, r - 1, 3), linear(0, my - r, 0, my + r, [(0, (*cyan[:3], 0.95)), (1, (*blue[:3], 0.4))]))
    c.save_png(os.path.join(ROOT, "images/png/classroom_toolbar_button_background_phone.png"))

    # Its press: a bright ring running out from the disc and fading; the
    # first and the last frame are empty, so the still button shows.
    frames = []
    count = 12
    for i in range(count):
        f = Canvas(size, size)
        if 0 < i < count - 1:
            t = i / (count - 1)
            ring = r - 6 + 20 * t
            a = math.sin(math.pi * t)
            f.fill(sd_ring(mx, my, ring, 3 + 5 * (1 - t)), solid((*cyan[:3], 0.85 * a)))
            f.glow(mx, my, ring + 6, (*cyan[:3], 0.3 * a))
        frames.append(f)
    save_gif(os.path.join(ROOT, "images/gif/classroom_toolbar_button_animated_background_phone.gif"), frames, 6,
             (0.06, 0.2, 0.5))


PARTS = {"icons": write_icons, "images": write_images, "bitmaps": write_bitmaps, "ring": write_ring_gif,
         "backgrounds": write_virtual_backgrounds, "phone": write_phone, "phone_toolbar": write_phone_toolbar}


def main():
    """Draws every part, or only the parts named on the command line."""
    for folder in ("icons/svg", "images/svg", "images/png", "images/gif", "images/jpg"):
        os.makedirs(os.path.join(ROOT, folder), exist_ok=True)
    for name in sys.argv[1:] or PARTS:
        PARTS[name]()


if __name__ == "__main__":
    main()
