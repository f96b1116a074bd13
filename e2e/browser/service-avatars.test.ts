// Avatar uploads to the started service that are no usable picture: each accepted type cut off
// and damaged, and a 20000 × 20000 PNG of about 100 KB. Every one is refused as invalid_avatar,
// the service keeps serving, and its memory stays small: the bomb is refused from its header.
// And ordinary pictures uploaded from many connections at once are all made.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { deflateSync } from "node:zlib";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { startService, type ServiceHandle } from "../lib/service";
import { call, register, type Account } from "./service-client";

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

let service: ServiceHandle;
let account: Account;
beforeAll(async () => {
  service = await startService({ flags: ["--rate-limit", "avatar-upload=100000/3600"] });
  account = await register(service);
});
afterAll(async () => {
  await service?.dispose();
});

// A noisy picture (so that most of each file is pixel data) in the format ImageMagick names.
function picture(format: string): Buffer {
  return execFileSync("convert", ["-seed", "7", "-size", "300x200", "plasma:", `${format}:-`]);
}

// 20000 × 20000 one-bit grey: 400 megapixels that deflate to about 60 KB.
function bombPng(): Buffer {
  const side = 20000;
  const chunk = (type: string, data: Buffer) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(side, 0);
  header.writeUInt32BE(side, 4);
  header.set([1, 0, 0, 0, 0], 8); // bit depth 1, grey, deflate, no filter, no interlace
  const rows = Buffer.alloc((1 + side / 8) * side); // each row: filter 0, then zero bits
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

function crc32(bytes: Buffer): number {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; bit++) crc = crc & 1 ? (crc >>> 1) ^ 0xedb88320 : crc >>> 1;
  }
  return (crc ^ 0xffffffff) >>> 0;
}

// The peak resident size of the service process so far, in kB.
function peakKb(): number {
  const status = readFileSync(`/proc/${service.pid()}/status`, "utf8");
  return Number(/VmHWM:\s+(\d+) kB/.exec(status)![1]);
}

const upload = (bytes: Uint8Array, type: string, token = account.token) =>
  call(service, "PUT", "/api/profile/avatar", {
    raw: bytes,
    token,
    headers: { "Content-Type": type },
  });

describe("avatar uploads that are no usable picture", () => {
  const formats: Array<[string, string]> = [
    ["png", "image/png"],
    ["jpeg", "image/jpeg"],
    ["webp", "image/webp"],
    ["gif", "image/gif"],
  ];
  // Each damage keeps the file's own signature, so the right decoder runs on it.
  const damages: Array<[string, (whole: Buffer) => Buffer]> = [
    ["cut to a quarter", (whole) => whole.subarray(0, Math.floor(whole.length / 4))],
    ["cut in half", (whole) => whole.subarray(0, Math.floor(whole.length / 2))],
    ["cut before its last quarter", (whole) => whole.subarray(0, Math.floor(whole.length * 0.75))],
    [
      "its middle third overwritten",
      (whole) => {
        const damaged = Buffer.from(whole);
        damaged.fill(0x55, Math.floor(whole.length / 3), Math.floor((whole.length * 2) / 3));
        return damaged;
      },
    ],
  ];

  test.each(formats)("a damaged %s is refused as invalid_avatar", async (format, type) => {
    const whole = picture(format);
    expect((await upload(whole, type)).status, "the whole picture is fine").toBe(200);
    for (const [name, damage] of damages) {
      const answer = await upload(damage(whole), type);
      expect(answer.status, `${format} ${name}`).toBe(400);
      expect(answer.body?.error, `${format} ${name}`).toBe("invalid_avatar");
    }
    expect((await call(service, "GET", "/api/features")).status).toBe(200);
  });

  test("a 20000 × 20000 PNG is refused without the service's memory growing past 200 MB", async () => {
    const bomb = bombPng();
    expect(bomb.length).toBeLessThan(150 * 1024);
    for (let i = 0; i < 3; i++) {
      const answer = await upload(bomb, "image/png");
      expect(answer.status).toBe(400);
      expect(answer.body?.error).toBe("invalid_avatar");
    }
    expect(peakKb()).toBeLessThan(200 * 1024);
    expect((await call(service, "GET", "/api/features")).status).toBe(200);
  });
});

describe("ordinary pictures from many connections at once", () => {
  // Decodes on several threads at once once corrupted the heap (libvips' vector path) and the
  // service died within a few hundred uploads.
  test("16 accounts uploading 60 pictures each all get their avatar", async () => {
    const photo = execFileSync("convert", [
      ...["-seed", "3", "-size", "800x800", "plasma:", "-quality", "40", "jpeg:-"],
    ]);
    const uploaders = await Promise.all(Array.from({ length: 16 }, () => register(service)));
    const made = await Promise.all(
      uploaders.map(async (uploader) => {
        let count = 0;
        while (count < 60) {
          const answer = await upload(photo, "image/jpeg", uploader.token);
          if (answer.status === 503 && answer.body?.error === "overloaded") {
            await sleep(50); // the decoding lane is full: come back, as a client does
            continue;
          }
          expect(answer.status, answer.text).toBe(200);
          count += 1;
        }
        return count;
      }),
    );
    expect(made).toEqual(uploaders.map(() => 60));
    expect((await call(service, "GET", "/api/features")).status).toBe(200);
  });
});
