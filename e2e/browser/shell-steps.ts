// Looking at the shell as a person does: what is drawn at a point, and the colours on screen.
import type { Locator, Page } from "playwright-core";

/**
 * Clicks the middle of an element, after making sure that the element (not something drawn over
 * it) is what the window shows there. Returns false, without clicking, when it is covered.
 */
export async function clickWhereDrawn(page: Page, element: Locator): Promise<boolean> {
  const box = await element.boundingBox();
  if (!box) return false;
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  const drawn = await element.evaluate(
    (target, [px, py]) => {
      const top = document.elementFromPoint(px!, py!);
      return top !== null && target.contains(top);
    },
    [x, y],
  );
  if (drawn) await page.mouse.click(x, y);
  return drawn;
}

export type Rgb = [number, number, number];

/** The colours the window shows at the points, read from a screenshot. */
export async function colorsAt(page: Page, points: { x: number; y: number }[]): Promise<Rgb[]> {
  const png = (await page.screenshot()).toString("base64");
  // A blank page of its own reads the picture, free of the app's content security policy.
  const reader = await page.context().newPage();
  try {
    return await reader.evaluate(
      async ({ source, at }) => {
        const image = new Image();
        image.src = `data:image/png;base64,${source}`;
        await image.decode();
        const canvas = document.createElement("canvas");
        canvas.width = image.naturalWidth;
        canvas.height = image.naturalHeight;
        const context = canvas.getContext("2d")!;
        context.drawImage(image, 0, 0);
        return at.map(({ x, y }) => {
          const [r, g, b] = context.getImageData(Math.round(x), Math.round(y), 1, 1).data;
          return [r!, g!, b!] as [number, number, number];
        });
      },
      { source: png, at: points },
    );
  } finally {
    await reader.close();
  }
}
