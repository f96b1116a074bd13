// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { createSpeakingSet, type SpeakingSet } from "../../voice/session/speakingSet";
import { useSpeakingMarker } from "./speakingMarker";

afterEach(cleanup);

// A speaking set whose display frames the test runs by hand.
function speakingSet() {
  const pending: Array<() => void> = [];
  const set = createSpeakingSet({
    request: (callback) => pending.push(callback),
    cancel: () => {},
  });
  const speak = (...ids: string[]) =>
    act(() => {
      set.set(ids);
      pending.splice(0).forEach((run) => run());
    });
  return { set, speak };
}

let renders = 0;
let blockedId = "";

function Person({ id, speaking }: { id: string; speaking: SpeakingSet | null }) {
  renders += 1;
  return (
    <li ref={useSpeakingMarker(speaking, id, id !== blockedId)} data-testid={id}>
      {id}
    </li>
  );
}

function People({ speaking }: { speaking: SpeakingSet | null }) {
  return (
    <ul>
      {["ada", "bea"].map((id) => (
        <Person key={id} id={id} speaking={speaking} />
      ))}
    </ul>
  );
}

const marks = () => ["ada", "bea"].map((id) => screen.getByTestId(id).dataset.speaking);

describe("the speaking marker", () => {
  it("follows the speaking set on the elements without drawing the list again", () => {
    const { set, speak } = speakingSet();
    speak("bea");
    renders = 0;
    render(<People speaking={set} />);
    expect(marks()).toEqual(["false", "true"]);
    const drawn = renders;
    speak("ada");
    expect(marks()).toEqual(["true", "false"]);
    speak();
    expect(marks()).toEqual(["false", "false"]);
    expect(renders).toBe(drawn);
  });

  it("never marks a person who is not heard as speaking", () => {
    const { set, speak } = speakingSet();
    blockedId = "bea";
    render(<People speaking={set} />);
    speak("ada", "bea");
    expect(marks()).toEqual(["true", "false"]);
    blockedId = "";
  });

  it("leaves elements unmarked without a speaking set and stops following a set it lost", () => {
    const { set, speak } = speakingSet();
    const view = render(<People speaking={set} />);
    view.rerender(<People speaking={null} />);
    expect(marks()).toEqual([undefined, undefined]);
    speak("ada");
    expect(marks()).toEqual([undefined, undefined]);
  });
});
