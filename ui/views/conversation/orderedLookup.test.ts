import { describe, expect, it } from "vitest";
import { createOrderedLookup } from "./orderedLookup";

const list = (text: string) => (text === "" ? [] : text.split(" "));

describe("ordered lookup", () => {
  // Each key of `after`, looked up in order, is found where it stood in `before`, or not at all.
  it.each<{ name: string; before: string; after: string }>([
    { name: "the same list", before: "a b c d", after: "a b c d" },
    { name: "oldest left, newest joined", before: "a b c d", after: "b c d e f" },
    { name: "an older page above", before: "c d e", after: "a b c d e" },
    { name: "a row inserted between", before: "a b c d", after: "a b x c d" },
    { name: "a row gone from between", before: "a b c d", after: "a c d" },
    { name: "a skipped row back after the end", before: "a b c d", after: "c d a" },
    { name: "a skipped row back before the end", before: "a b c d", after: "c a d" },
    { name: "reversed", before: "a b c d", after: "d c b a" },
    { name: "nothing known", before: "a b", after: "x y" },
    { name: "nothing before", before: "", after: "a b" },
    { name: "one skipped, a new one at the end", before: "a b c", after: "b c z" },
  ])("$name", ({ before, after }) => {
    const find = createOrderedLookup(list(before));
    expect(list(after).map(find)).toEqual(list(after).map((key) => list(before).indexOf(key)));
  });
});
