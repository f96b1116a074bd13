// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { Profiler } from "react";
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

function Person({
  id,
  heard,
  speaking,
}: {
  id: string;
  heard: boolean;
  speaking: SpeakingSet | null;
}) {
  return (
    <li ref={useSpeakingMarker(speaking, id, heard)} data-testid={id}>
      {id}
    </li>
  );
}

// Counts the commits of the list: any render of it or of a person in it makes one.
function People({
  speaking,
  blocked = "",
  onCommit = () => {},
}: {
  speaking: SpeakingSet | null;
  blocked?: string;
  onCommit?: () => void;
}) {
  return (
    <Profiler id="people" onRender={onCommit}>
      <ul>
        {["ada", "bea"].map((id) => (
          <Person key={id} id={id} heard={id !== blocked} speaking={speaking} />
        ))}
      </ul>
    </Profiler>
  );
}

const marks = () => ["ada", "bea"].map((id) => screen.getByTestId(id).dataset.speaking);

describe("the speaking marker", () => {
  it("follows the speaking set on the elements without drawing the list again", () => {
    const { set, speak } = speakingSet();
    speak("bea");
    let commits = 0;
    render(<People speaking={set} onCommit={() => (commits += 1)} />);
    expect(marks()).toEqual(["false", "true"]);
    const drawn = commits;
    speak("ada");
    expect(marks()).toEqual(["true", "false"]);
    speak();
    expect(marks()).toEqual(["false", "false"]);
    expect(commits).toBe(drawn);
  });

  it("never marks a person who is not heard as speaking", () => {
    const { set, speak } = speakingSet();
    render(<People speaking={set} blocked="bea" />);
    speak("ada", "bea");
    expect(marks()).toEqual(["true", "false"]);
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
