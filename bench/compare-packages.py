#!/usr/bin/env python3
"""compare-packages.py BEFORE AFTER: compares two project packages (or two "Data.json" files), for
checking that a change to the export leaves its output as it was: export the same documents before
and after the change and compare each pair. The identifiers that each export generates (UUID texts
and the time stamp) are replaced by placeholders on both sides; image entries are compared by name,
order and bytes. Exit 0 when they match."""
import hashlib, json, re, sys, zipfile

UUID = re.compile(rb'[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}')
TIME = re.compile(rb'"Timestamp": [-0-9.e+]+')

def normalise(text, names):
    # One placeholder for every identifier: members keyed by identifiers are sorted by them, so
    # their order changes from run to run and numbered placeholders would differ.
    return UUID.sub(b'<ID>', TIME.sub(b'"Timestamp": <TIME>', text))

def read(path):
    names = {}
    if zipfile.is_zipfile(path):
        with zipfile.ZipFile(path) as z:
            infos = z.infolist()
            raw = z.read(infos[0].filename) if infos else b'{}'
            data = normalise(raw, names)
            entries = [(normalise(i.filename.encode(), names),
                        hashlib.sha256(data if n == 0 else z.read(i)).hexdigest(), i.compress_type)
                       for n, i in enumerate(infos)]
    else:
        raw = open(path, 'rb').read()
        data = normalise(raw, names)
        entries = []
    return data, entries, raw

def canonical(value):
    # Members keyed by identifiers come in the order of the identifiers, which differ from run to
    # run: objects are compared as sets of members.
    norm = lambda text: UUID.sub(b'<ID>', text.encode()).decode()
    if isinstance(value, dict):
        return '{' + ','.join(sorted(norm(json.dumps(k)) + ':' + canonical(v) for k, v in value.items())) + '}'
    if isinstance(value, list):
        return '[' + ','.join(canonical(v) for v in value) + ']'
    return norm(json.dumps(value))

def main():
    a, b = read(sys.argv[1]), read(sys.argv[2])
    if a[0] != b[0]:
        ja, jb = json.loads(a[2]), json.loads(b[2])
        for j in (ja, jb):
            j.get('meta', {}).pop('Timestamp', None)
        if canonical(ja) == canonical(jb):
            print('Data.json: same content; members keyed by identifiers stand in another order')
            a = (b'', a[1][1:])
            b = (b'', b[1][1:])
    if a[0] != b[0]:
        la, lb = a[0].split(b'\n'), b[0].split(b'\n')
        for i, (x, y) in enumerate(zip(la, lb)):
            if x != y:
                print('Data.json differs at line %d:\n  %r\n  %r' % (i + 1, x, y))
                break
        else:
            print('Data.json differs in length: %d and %d lines' % (len(la), len(lb)))
        return 1
    if a[1] != b[1]:
        for x, y in zip(a[1], b[1]):
            if x != y:
                print('entries differ: %r %r' % (x, y))
                break
        else:
            print('entry counts differ: %d and %d' % (len(a[1]), len(b[1])))
        return 1
    return 0

sys.exit(main())
