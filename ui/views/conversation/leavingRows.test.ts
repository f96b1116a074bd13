import { describe, expect, it } from "vitest";
import { droppedAtStart } from "./leavingRows";

const list = (text: string) => (text === "" ? [] : text.split(" "));

describe("entries dropped at the start", () => {
  it.each<{ name: string; before: string; after: string; dropped: number }>([
    { name: "the same entries", before: "a b c", after: "a b c", dropped: 0 },
    { name: "new ones at the end", before: "a b c", after: "a b c d", dropped: 0 },
    { name: "the oldest left as a new one came", before: "a b c", after: "b c d", dropped: 1 },
    { name: "two left as two came", before: "a b c", after: "c d e", dropped: 2 },
    { name: "the oldest left, nothing came", before: "a b c", after: "b c", dropped: 1 },
    { name: "an older page above", before: "b c d", after: "a b c d", dropped: -1 },
    { name: "the newest end, nothing in common", before: "a b c", after: "x y", dropped: -1 },
    { name: "one gone from between", before: "a b c d", after: "b d e", dropped: -1 },
    { name: "newer ones cut from the end", before: "a b c d", after: "b c", dropped: -1 },
    { name: "nothing before", before: "", after: "a b", dropped: -1 },
    { name: "nothing left", before: "a b", after: "", dropped: -1 },
  ])("$name", ({ before, after, dropped }) => {
    expect(droppedAtStart(list(before), list(after))).toBe(dropped);
  });
});
