// The accessibility scan that the browser tests of every screen share.
import { createRequire } from "node:module";
import type { Page } from "playwright-core";

const axePath = createRequire(import.meta.url).resolve("axe-core/axe.min.js");

// What this scan reads of an axe-core violation.
interface Violation {
  id: string;
  impact: string;
  help: string;
  nodes: Array<{ target: string[]; element?: Element }>;
}

interface Finding {
  rule: string;
  impact: string;
  help: string;
  targets: string[];
}

// Menus and dialogs fade in, and axe reads colours as painted: a scan during the fade would judge
// text at part of its opacity. Endless animations (a speaking marker) never settle and are left.
export async function animationsSettled(page: Page): Promise<void> {
  await page.waitForFunction(() =>
    document
      .getAnimations()
      .every(
        (animation) =>
          animation.playState !== "running" ||
          animation.effect?.getComputedTiming().iterations === Infinity,
      ),
  );
}

// Plays the page's animations at `rate` of their speed (Chromium only), as a busy machine would
// draw them late: a scan that did not wait for them would then see them halfway.
export async function slowAnimations(page: Page, rate: number): Promise<void> {
  const session = await page.context().newCDPSession(page);
  await session.send("Animation.enable");
  await session.send("Animation.setPlaybackRate", { playbackRate: rate });
}

// Serious and critical findings of axe-core on the page once its animations have settled.
// `accepted` maps a rule to a selector of the elements whose finding for that rule the test takes
// as drawn on purpose.
export async function scan(page: Page, accepted: Record<string, string> = {}): Promise<Finding[]> {
  await animationsSettled(page);
  await page.addScriptTag({ path: axePath });
  return page.evaluate(async (accepted) => {
    const axe = (
      window as unknown as {
        axe: {
          run(context: Document, options: object): Promise<{ violations: Violation[] }>;
        };
      }
    ).axe;
    const { violations } = await axe.run(document, { elementRef: true });
    return violations
      .filter((violation) => violation.impact === "serious" || violation.impact === "critical")
      .map((violation) => {
        const selector = accepted[violation.id];
        const nodes = selector
          ? violation.nodes.filter((node) => !node.element?.matches(selector))
          : violation.nodes;
        return {
          rule: violation.id,
          impact: violation.impact,
          help: violation.help,
          targets: nodes.map((node) => node.target.join(" ")),
        };
      })
      .filter((finding) => finding.targets.length > 0);
  }, accepted);
}
