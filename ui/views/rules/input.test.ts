import { describe, expect, it } from "vitest";
import {
  checkDisplayText,
  checkEmail,
  checkName,
  checkNickname,
  checkPassword,
  checkPicture,
  checkUsername,
  emailRefusalText,
  normalizeEmail,
  normalizeName,
  normalizeUsername,
} from "./input";

const ruleRefusal = "Use 3 to 32 characters: letters a to z, digits, _ and .";

describe("username rule", () => {
  it.each([
    ["  Alice.B  ", undefined],
    ["a_1", undefined],
    ["x".repeat(32), undefined],
    ["   ", "Choose a username."],
    ["", "Choose a username."],
    ["ab", ruleRefusal],
    ["x".repeat(33), ruleRefusal],
    ["åsa", ruleRefusal],
    ["al ice", ruleRefusal],
    ["alice-b", ruleRefusal],
  ])("%j gives %j", (input, expected) => {
    expect(checkUsername(input)).toBe(expected);
  });

  it("normalises by trimming and lower-casing", () => {
    expect(normalizeUsername("  Alice.B ")).toBe("alice.b");
  });
});

describe("password rule", () => {
  const emoji = "😀";
  it.each([
    ["eight emoji count as 8 code points, not 16 units", emoji.repeat(8), "", undefined],
    [
      "seven emoji are too short despite 14 units",
      emoji.repeat(7),
      "",
      "Use at least 8 characters.",
    ],
    ["7 characters", "abcdefg", "", "Use at least 8 characters."],
    ["256 emoji", emoji.repeat(256), "", undefined],
    ["257 characters", "a".repeat(257), "", "Use at most 256 characters."],
    [
      "the username in other case",
      "Alice.B123",
      " alice.b123",
      "Use something else than your username.",
    ],
    ["something else than the username", "alice.b1234", "alice.b123", undefined],
    ["no username beside it", "password1", "", undefined],
  ])("%s", (_, password, username, expected) => {
    expect(checkPassword(password, username)).toBe(expected);
  });
});

describe("e-mail rule", () => {
  it.each([
    ["alex@example.org", undefined],
    ["  Alex.Smith@EXAMPLE.Org ", undefined],
    ["a!#$%&'*+/=?^_`{|}~-@mail.example.org", undefined],
    ["first.last@sub-domain.example.co", undefined],
    ["x@1.example.org", undefined],
    ["a@b@example.org", emailRefusalText],
    ["", "Enter an email address."],
    ["   ", "Enter an email address."],
    ["alex", emailRefusalText],
    ["alex@", emailRefusalText],
    ["@example.org", emailRefusalText],
    ["alex@example", emailRefusalText],
    ["alex@example.123", emailRefusalText],
    ["alex@example.9org", emailRefusalText],
    ["a..b@example.org", emailRefusalText],
    [".ab@example.org", emailRefusalText],
    ["ab.@example.org", emailRefusalText],
    ["al ex@example.org", emailRefusalText],
    ["alex@-example.org", emailRefusalText],
    ["alex@example-.org", emailRefusalText],
    ["alex@exa_mple.org", emailRefusalText],
    ["ålex@example.org", emailRefusalText],
    ["alex@example.org-", emailRefusalText],
    [`${"a".repeat(64)}@example.org`, undefined],
    [`${"a".repeat(65)}@example.org`, emailRefusalText],
    [`alex@${"b".repeat(63)}.org`, undefined],
    [`alex@${"b".repeat(64)}.org`, emailRefusalText],
    [`a@${"b".repeat(63)}.${"c".repeat(63)}.${"d".repeat(63)}.${"e".repeat(60)}`, undefined],
    [`a@${"b".repeat(63)}.${"c".repeat(63)}.${"d".repeat(63)}.${"e".repeat(61)}`, emailRefusalText],
  ])("%j gives %j", (input, expected) => {
    expect(checkEmail(input)).toBe(expected);
  });

  it("lower-cases only the domain after the last @", () => {
    expect(normalizeEmail(" Alex.Smith@Mail.EXAMPLE.org ")).toBe("Alex.Smith@mail.example.org");
  });

  it("offers a sample address from a reserved documentation domain", () => {
    expect(emailRefusalText).toMatch(/^Use an address such as \S+@example\.(org|com|net)\.$/);
  });
});

describe("display text, name and nickname rules", () => {
  const tooMany = "Use letters, digits, punctuation, symbols, emoji and spaces.";
  it.each([
    ["40 emoji", "😀".repeat(40), 40, undefined],
    ["41 emoji", "😀".repeat(41), 40, "Use at most 40 characters."],
    ["runs of spaces count once", `${"a".repeat(20)}    \t ${"b".repeat(19)}`, 40, undefined],
    ["family emoji with joiners", "👩\u200D👩\u200D👧", 32, undefined],
    ["non-joiner inside a word", "می\u200Cخواهم", 32, undefined],
    [
      "flag made of tag characters",
      "🏴\u{E0067}\u{E0062}\u{E0073}\u{E0063}\u{E0074}\u{E007F}",
      32,
      undefined,
    ],
    ["right-to-left mark", "abc\u200Fdef", 32, tooMany],
    ["control character", "abc\u0007", 32, tooMany],
    ["private use", "abc\uE000", 32, tooMany],
    ["lone surrogate", "abc\uD800", 32, tooMany],
  ])("%s", (_, text, max, expected) => {
    expect(checkDisplayText(text, max)).toBe(expected);
  });

  it("names must not be empty and are sent normalised", () => {
    expect(checkName("   ")).toBe("Choose a name.");
    expect(checkName("😀".repeat(41))).toBe("Use at most 40 characters.");
    expect(normalizeName("  Game   night \n room ")).toBe("Game night room");
  });

  it("an empty nickname is allowed; at most 32", () => {
    expect(checkNickname("")).toBeUndefined();
    expect(checkNickname("   ")).toBeUndefined();
    expect(checkNickname("n".repeat(33))).toBe("Use at most 32 characters.");
  });
});

describe("picture rule", () => {
  it.each([
    [{ type: "image/png", size: 8388608 }, undefined],
    [{ type: "image/webp", size: 8388609 }, "Use a picture of at most 8 MB."],
    [{ type: "image/svg+xml", size: 10 }, "Use a PNG, JPEG, WebP or GIF picture."],
    [{ type: "", size: 10 }, undefined],
  ])("%j gives %j", (file, expected) => {
    expect(checkPicture(file)).toBe(expected);
  });
});
