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

describe("a link's text names where it goes", () => {
  it.each<[string, string, string[][]]>([
    [
      "a right-to-left override is left out of the text",
      "https://good.example/\u202Efdp.exe",
      [["https://good.example/fdp.exe", "https://good.example/%E2%80%AEfdp.exe"]],
    ],
    [
      "every bidirectional control is left out",
      "https://good.example/\u2067a\u2069\u200Fb\u061C",
      [["https://good.example/ab", "https://good.example/%E2%81%A7a%E2%81%A9%E2%80%8Fb%D8%9C"]],
    ],
    [
      "Latin with a Cyrillic letter shows the ASCII form",
      "https://\u0430pple.com/x",
      [["https://xn--pple-43d.com/x", "https://xn--pple-43d.com/x"]],
    ],
    [
      "Latin with a Greek letter, and a port",
      "http://g\u03BFod.example:8080/",
      [["http://xn--god-9yc.example:8080/", "http://xn--god-9yc.example:8080/"]],
    ],
    [
      "one script per label stays as written",
      "https://bücher.example/ https://пример.рф/",
      [
        ["https://bücher.example/", "https://xn--bcher-kva.example/"],
        ["https://пример.рф/", "https://xn--e1afmkfd.xn--p1ai/"],
      ],
    ],
    [
      "Japanese with Latin stays as written",
      "https://ソニーshop.example/",
      [["https://ソニーshop.example/", "https://xn--shop-fo4c6cxq.example/"]],
    ],
  ])("%s", (_, text, expected) => {
    expect(links(text)).toEqual(expected);
  });

  it.each([
    ["a user part", "http://good.example@evil.example/"],
    ["a user and password", "https://good.example:pw@evil.example/"],
    ["a backslash before the at sign", "http://evil.example\\@good.example/"],
    ["a backslash in the host", "http://evil.example\\good.example"],
  ])("an address with %s stays plain text", (_, text) => {
    expect(links(text)).toEqual([]);
    expect(
      textParts(text)
        .map((part) => part.text)
        .join(""),
    ).toBe(text);
  });
});
