#!/usr/bin/env python3
"""Writes the seeds of the targets that fuzz what hosts call (vst3_state,
lv2_state) from the plug-in's own saved states in corpus/plugin_state, and
the damaged trailers kept as regressions of vst3_state.

A VST3 component state is the plug-in's block P followed by JUCE's trailer:
8 zero bytes, the private record R (a value tree holding "Bypass"), |R| as
64 bits little-endian, and "JUCEPrivateData". An lv2_state input is a list
of records: key, atom type, 16-bit length, value (see fuzz_lv2_state.cpp)."""
import base64
import pathlib
import struct

here = pathlib.Path(__file__).resolve().parent
plugin_states = here / "corpus" / "plugin_state"
MAGIC = b"JUCEPrivateData"


def record(bypass):
    # type, one property "Bypass" holding a bool (1 byte: 2 true, 3 false), no children
    return MAGIC + b"\0" + b"\x01\x01" + b"Bypass\0" + b"\x01\x01" + (b"\x02" if bypass else b"\x03") + b"\x00"


def with_trailer(plugin, rec, claim=None):
    claim = len(rec) if claim is None else claim
    return plugin + bytes(8) + rec + struct.pack("<Q", claim) + MAGIC


def lv2_record(key, atom_type, value):
    return bytes([key, atom_type]) + struct.pack("<H", len(value)) + value


def write(folder, name, data):
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


vst3 = here / "corpus" / "vst3_state"
lv2 = here / "corpus" / "lv2_state"
for source in ("default", "changed"):
    plugin = (plugin_states / source).read_bytes()
    write(vst3, source, with_trailer(plugin, record(False)))
    write(vst3, source + "-bypassed", with_trailer(plugin, record(True)))
    write(vst3, source + "-no-trailer", plugin)
    write(lv2, source, lv2_record(0, 0, base64.b64encode(plugin) + b"\0"))
write(lv2, "program", lv2_record(1, 1, struct.pack("<i", 0)))
write(lv2, "state-as-int", lv2_record(0, 1, struct.pack("<i", 7)))

# Trailers whose stated size does not fit: each crashed or lost the state
# before JUCE's wrapper checked it.
changed = (plugin_states / "changed").read_bytes()
regressions = here / "regressions" / "vst3_state"
before_size = len(changed) + 8 + len(record(False))
for name, claim in (("trailer-claims-one-byte-too-many", before_size + 1),
                    ("trailer-claims-2-pow-63", 1 << 63),
                    ("trailer-claims-ffffffff80000400", 0xFFFFFFFF80000400),
                    ("trailer-claims-2-pow-64-minus-1", (1 << 64) - 1)):
    write(regressions, name, with_trailer(changed, record(False), claim))
write(regressions, "record-claims-2-pow-31-children",
      with_trailer(changed, MAGIC + b"\0" + b"\x00" + b"\x04\xff\xff\xff\x7f"))
