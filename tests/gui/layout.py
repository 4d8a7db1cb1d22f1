#!/usr/bin/env python3
"""Finds the dialog's controls in a screenshot of its client area.

    layout.py shot.png

The dialog stacks, from top to bottom: the label, the key field (a white
box), the two buttons side by side and the note. This reads the picture
alone, so it also tells when a control is missing or cut off. Prints, in
client coordinates:

    size W H
    label X0 Y0 X1 Y1      ink of the label
    key X Y                a point inside the key field
    encode X Y             the middle of the label "Encode"
    decode X Y             the middle of the label "Decode"
    buttons X0 X1          ink of both button labels, left and right end
    note X0 Y0 X1 Y1       ink of the note (inclusive bounds)

and exits with 1 and a reason on stderr when the picture does not show
them all, for instance while the dialog is still being drawn.
"""
import subprocess
import sys

INK = 170    # darker than this is text; the theme's frames and fills are lighter
WHITE = 250  # the key field's inside


def load_gray(path):
    pgm = subprocess.run(["convert", path, "-colorspace", "Gray", "-depth", "8", "pgm:-"],
                         check=True, capture_output=True).stdout
    # P5 header: magic, width, height, maxval, each followed by whitespace
    fields, pos = [], 0
    while len(fields) < 4:
        while pgm[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not pgm[pos:pos + 1].isspace():
            pos += 1
        fields.append(pgm[start:pos])
    width, height = int(fields[1]), int(fields[2])
    pixels = pgm[pos + 1:pos + 1 + width * height]
    return width, height, [pixels[y * width:(y + 1) * width] for y in range(height)]


def runs(flags, join=1):
    """(start, end) of each run of True, end exclusive; runs less than
    `join` apart count as one."""
    out, start = [], None
    for i, flag in enumerate(list(flags) + [False]):
        if flag and start is None:
            start = i
        elif not flag and start is not None:
            if out and start - out[-1][1] < join:
                out[-1] = (out[-1][0], i)
            else:
                out.append((start, i))
            start = None
    return out


def fail(reason):
    print(reason, file=sys.stderr)
    sys.exit(1)


def main():
    width, height, rows = load_gray(sys.argv[1])
    inner = range(4, width - 4)

    # The key field: rows that are white across most of the width.
    white = [sum(1 for x in inner if row[x] >= WHITE) > 0.6 * len(inner) for row in rows]
    fields = runs(white)
    if not fields:
        fail("no key field")
    field_top, field_bottom = max(fields, key=lambda r: r[1] - r[0])

    def ink_rows(y0, y1):
        # a faint row inside a line of small text does not part it
        return runs([any(rows[y][x] < INK for x in range(width)) for y in range(y0, y1)], join=3)

    above = ink_rows(0, field_top - 3)  # not the field's frame
    if not above:
        fail("no label above the key field")
    label_rows = (above[0][0], above[-1][1])
    label_cols = [x for x in range(width) if any(rows[y][x] < INK for y in range(*label_rows))]

    # Below the field (past its frame): the buttons' labels, then the note.
    start = field_bottom + 4
    below = [(start + a, start + b) for a, b in ink_rows(start, height)]
    if len(below) < 2:
        fail("the buttons and the note do not both show (%d rows of ink below the key field)" % len(below))
    buttons, note = below[0], below[-1]

    # the letters of a label are closer together than the two labels
    groups = runs([any(rows[y][x] < INK for y in range(*buttons)) for x in range(width)], join=8)
    if len(groups) != 2:
        fail("expected two button labels, found %d" % len(groups))

    note_cols = [x for x in range(width) if any(rows[y][x] < INK for y in range(*note))]
    middle = (buttons[0] + buttons[1]) // 2
    print("size %d %d" % (width, height))
    print("label %d %d %d %d" % (label_cols[0], label_rows[0], label_cols[-1], label_rows[1] - 1))
    print("key %d %d" % (width * 3 // 4, (field_top + field_bottom) // 2))
    print("encode %d %d" % ((groups[0][0] + groups[0][1]) // 2, middle))
    print("decode %d %d" % ((groups[1][0] + groups[1][1]) // 2, middle))
    print("buttons %d %d" % (groups[0][0], groups[1][1] - 1))
    print("note %d %d %d %d" % (note_cols[0], note[0], note_cols[-1], note[1] - 1))


if __name__ == "__main__":
    main()
