import { describe, expect, it } from "vitest";
import { textParts, type TextPart } from "./links";

const links = (text: string) =>
  textParts(text)
    .filter((part) => part.kind === "link")
    .map((part) => [part.text, (part as Extract<TextPart, { kind: "link" }>).href]);

describe("link finder", () => {
  it.each<[string, string, string[][]]>([
    [
      "plain address",
      "see https://quib.example/a",
      [["https://quib.example/a", "https://quib.example/a"]],
    ],
    [
      "full stop after it",
      "go to http://quib.example.",
      [["http://quib.example", "http://quib.example/"]],
    ],
    [
      "several trailing marks",
      "what? https://quib.example/x?!.",
      [["https://quib.example/x", "https://quib.example/x"]],
    ],
    [
      "bracket matched inside",
      "https://en.wikipedia.org/wiki/Quib_(app)",
      [["https://en.wikipedia.org/wiki/Quib_(app)", "https://en.wikipedia.org/wiki/Quib_(app)"]],
    ],
    [
      "written inside brackets",
      "(https://quib.example/a)",
      [["https://quib.example/a", "https://quib.example/a"]],
    ],
    [
      "matched then unmatched",
      "(see https://quib.example/a_(b)).",
      [["https://quib.example/a_(b)", "https://quib.example/a_(b)"]],
    ],
    [
      "square and curly",
      "[https://quib.example/x] {https://quib.example/y}",
      [
        ["https://quib.example/x", "https://quib.example/x"],
        ["https://quib.example/y", "https://quib.example/y"],
      ],
    ],
    [
      "capitals in the scheme",
      "HTTPS://Quib.Example/Path",
      [["HTTPS://Quib.Example/Path", "https://quib.example/Path"]],
    ],
    [
      "ends at angle bracket and quote",
      '<https://quib.example/a>"x"',
      [["https://quib.example/a", "https://quib.example/a"]],
    ],
    ["scheme only", "https:// nothing", []],
    ["no word boundary before", "xhttps://quib.example", []],
    ["javascript is never a link", "javascript:alert(1) javascript://quib.example/%0aalert(1)", []],
    ["other schemes", "ftp://quib.example data:text/html,x file:///etc/passwd", []],
    [
      "two on separate lines",
      "http://a.example\nhttp://b.example",
      [
        ["http://a.example", "http://a.example/"],
        ["http://b.example", "http://b.example/"],
      ],
    ],
  ])("%s", (_, text, expected) => {
    expect(links(text)).toEqual(expected);
  });

  it("keeps every character of the text, in order, around links and mentions", () => {
    const text = "hi @ana-b, look: (https://quib.example/a). mail a@b.example or @_x";
    const parts = textParts(text);
    expect(parts.map((part) => part.text).join("")).toBe(text);
    expect(parts.filter((part) => part.kind === "mention").map((part) => part.text)).toEqual([
      "@ana-b",
      "@_x",
    ]);
  });

  it("finds no mention inside a link", () => {
    const parts = textParts("https://quib.example/@ana");
    expect(parts).toEqual([
      { kind: "link", text: "https://quib.example/@ana", href: "https://quib.example/@ana" },
    ]);
  });
});
