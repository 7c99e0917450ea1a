#!/usr/bin/env python3
"""Writes a large synthetic interface definition for the benchmarks.

usage: gen_defs.py [--mix types|programs|chain] COUNT [OUTPUT]

COUNT is the number of top-level definitions; the text goes to OUTPUT
(standard output when omitted). The default mix, "types", follows what real
definition files hold: constants of every value form, enums with and
without values, structs using every member form, unions with void and
default arms, typedef chains over fixed and variable arrays, and now and
then a program with several versions and many procedures. Comments and "%"
pass-through lines are sprinkled in. "programs" is the same mix with a
program every 25 definitions, so that programs, versions and procedures
make up most of the text. "chain" is one typedef chain: a fixed array
followed by COUNT - 1 typedefs, each naming the one before it. The same
mix and COUNT always give the same text.
"""

import argparse
import random
import sys

SCALARS = ["int", "unsigned int", "unsigned", "short", "short int", "long",
           "long int", "unsigned short", "unsigned long int", "unsigned char",
           "char", "float", "double", "bool"]


class Writer:
    def __init__(self, count, out, program_every=997):
        self.count = count
        self.out = out
        self.program_every = program_every
        self.rng = random.Random(count)
        self.written = 0
        self.serial = 0
        # Names defined so far, by what they can be used as.
        self.structs = []
        self.unions = []
        self.enums = []
        self.consts = []
        self.aliases = []
        self.procedure_types = []

    def fresh(self, stem):
        self.serial += 1
        return "%s_%d" % (stem, self.serial)

    def emit(self, text):
        self.out.write(text)
        self.written += 1

    def recent(self, names, fallback):
        # Prefer recently defined names, as real files refer to their neighbours.
        if not names:
            return fallback
        return names[-1 - self.rng.randrange(min(len(names), 50))]

    def bound(self):
        if self.consts and self.rng.random() < 0.5:
            return self.recent(self.consts, "16")
        return str(self.rng.choice([2, 4, 8, 16, 32, 64, 128, 1024]))

    def const(self):
        name = self.fresh("LIMIT").upper()
        roll = self.rng.random()
        if roll < 0.5:
            value = str(self.rng.randrange(1, 5000))
        elif roll < 0.7:
            value = "0x%X" % self.rng.randrange(1, 0xFFFF)
        elif roll < 0.8:
            value = "-%d" % self.rng.randrange(1, 100)
        elif roll < 0.9 and self.consts:
            value = self.recent(self.consts, "1")
        else:
            value = '"%s"' % self.fresh("text")
        self.emit("const %s = %s;\n" % (name, value))
        if not value.startswith('"'):
            self.consts.append(name)

    def enum(self):
        name = self.fresh("state")
        lines = []
        explicit = self.rng.random() < 0.6
        for i in range(self.rng.randrange(2, 9)):
            value = " = %d" % (i * 2) if explicit or (i == 3) else ""
            lines.append("\t%s%s" % (self.fresh("ST").upper(), value))
        self.emit("enum %s {\n%s\n};\n\n" % (name, ",\n".join(lines)))
        self.enums.append(name)

    def member(self, own_name):
        rng = self.rng
        field = self.fresh("f")
        form = rng.randrange(16)
        if form == 0:
            return "string %s<>;" % field
        if form == 1:
            return "string %s<%s>;" % (field, self.bound())
        if form == 2:
            return "opaque %s[%s];" % (field, self.bound())
        if form == 3:
            return "opaque %s<>;" % field
        if form == 4:
            return "opaque %s<%s>;" % (field, self.bound())
        if form == 5:
            return "%s %s[%s];" % (rng.choice(SCALARS[:-1]), field, self.bound())
        if form == 6:
            return "%s %s<>;" % (rng.choice(SCALARS[:-1]), field)
        if form == 7:
            return "%s %s<%s>;" % (rng.choice(SCALARS[:-1]), field, self.bound())
        if form == 8:
            return "struct %s *%s;" % (own_name, field)
        if form == 9:
            return "%s *%s;" % (self.recent(self.structs, own_name), field)
        if form == 10 and self.enums:
            return "enum %s %s;" % (self.recent(self.enums, "x"), field)
        if form == 11 and self.unions:
            return "union %s %s;" % (self.recent(self.unions, "x"), field)
        if form == 12 and self.aliases:
            return "%s %s;" % (self.recent(self.aliases, "int"), field)
        if form == 13 and self.structs:
            return "struct %s %s;" % (self.recent(self.structs, "x"), field)
        return "%s %s;" % (rng.choice(SCALARS), field)

    def struct(self):
        name = self.fresh("record")
        members = [self.member(name) for _ in range(self.rng.randrange(1, 11))]
        self.emit("struct %s {\n\t%s\n};\n\n" % (name, "\n\t".join(members)))
        self.structs.append(name)
        self.procedure_types.append(name)

    def union(self):
        rng = self.rng
        name = self.fresh("reply")
        if self.enums and rng.random() < 0.6:
            head = "enum %s kind" % self.recent(self.enums, "x")
        else:
            head = rng.choice(["int kind", "unsigned int kind", "bool ok", "long tag"])
        arms = []
        for i in range(rng.randrange(1, 6)):
            label = self.fresh("CASE").upper() if rng.random() < 0.3 else str(i - 1)
            arm = "void;" if rng.random() < 0.25 else self.member(name)
            arms.append("case %s:\n\t%s" % (label, arm))
        tail = ""
        if rng.random() < 0.5:
            tail = "default:\n\t%s\n" % ("void;" if rng.random() < 0.5 else self.member(name))
        self.emit("union %s switch (%s) {\n%s\n%s};\n\n" % (name, head, "\n".join(arms), tail))
        self.unions.append(name)
        self.procedure_types.append(name)

    def typedef(self):
        rng = self.rng
        name = self.fresh("alias")
        roll = rng.randrange(9)
        if roll == 0:
            text = "typedef string %s<%s>;" % (name, rng.choice(["", self.bound()]))
        elif roll == 1:
            text = "typedef opaque %s[%s];" % (name, self.bound())
        elif roll == 2:
            text = "typedef opaque %s<>;" % name
        elif roll == 3:
            text = "typedef %s %s[%s];" % (rng.choice(SCALARS[:-1]), name, self.bound())
        elif roll == 4:
            text = "typedef %s %s<%s>;" % (rng.choice(SCALARS[:-1]), name, self.bound())
        elif roll == 5 and self.structs:
            text = "typedef struct %s %s;" % (self.recent(self.structs, "x"), name)
        elif roll == 6 and self.structs:
            text = "typedef %s *%s;" % (self.recent(self.structs, "x"), name)
        elif roll in (7, 8) and self.aliases:
            # A link of a typedef chain: an alias of an earlier alias.
            text = "typedef %s %s;" % (self.aliases[-1], name)
        else:
            text = "typedef %s %s;" % (rng.choice(SCALARS), name)
        self.emit(text + "\n")
        self.aliases.append(name)
        self.procedure_types.append(name)

    def program(self):
        rng = self.rng
        name = self.fresh("SERVICE").upper()
        procedures = [(self.fresh("CALL").upper(), self.procedure_type(), self.procedure_type())
                      for _ in range(rng.randrange(20, 60))]
        versions = []
        for v in range(1, rng.randrange(2, 5)):
            # Later versions keep the earlier procedures and add some.
            count = min(len(procedures), 10 + v * len(procedures) // 4)
            body = "".join("\t\t%s %s(%s) = %d;\n" % (result, proc, argument, number + 1)
                           for number, (proc, result, argument) in enumerate(procedures[:count]))
            versions.append("\tversion %s_V%d {\n%s\t} = %d;\n" % (name, v, body, v))
        self.emit("program %s {\n%s} = 0x%08X;\n\n" % (name, "".join(versions),
                                                     0x20000000 + self.serial))

    def procedure_type(self):
        roll = self.rng.random()
        if roll < 0.15:
            return "void"
        if roll < 0.3:
            return self.rng.choice(["int", "string", "bool", "unsigned int", "long"])
        if roll < 0.4 and self.structs:
            return "struct " + self.recent(self.structs, "x")
        return self.recent(self.procedure_types, "int")

    def run(self):
        self.out.write("/*\n * Synthetic interface definition of %d definitions.\n */\n"
                       "%%/* generated for the benchmark */\n\n" % self.count)
        makers = [self.const] * 4 + [self.enum] * 2 + [self.struct] * 5 + \
                 [self.union] * 2 + [self.typedef] * 6
        while self.written < self.count:
            if self.written % self.program_every == self.program_every - 1:
                self.program()
            elif self.written % 211 == 0:
                self.out.write("/* section %d: types of part %d */\n" % (self.written, self.serial))
                self.out.write("%%/* part %d */\n" % self.serial)
                self.rng.choice(makers)()
            else:
                self.rng.choice(makers)()


def write_chain(count, out):
    out.write("typedef int t0[10];\n")
    for i in range(1, count):
        out.write("typedef t%d t%d;\n" % (i - 1, i))


def write(mix, count, out):
    if mix == "chain":
        write_chain(count, out)
    else:
        Writer(count, out, 25 if mix == "programs" else 997).run()


def main():
    parser = argparse.ArgumentParser(usage=__doc__.strip().splitlines()[2][len("usage: "):])
    parser.add_argument("--mix", choices=["types", "programs", "chain"], default="types")
    parser.add_argument("count", type=int)
    parser.add_argument("output", nargs="?")
    options = parser.parse_args()
    if options.output:
        with open(options.output, "w") as out:
            write(options.mix, options.count, out)
    else:
        write(options.mix, options.count, sys.stdout)


if __name__ == "__main__":
    main()
