import { useEffect, useRef } from "react";

// Whether this opening of a dialog is still shown: an answer that comes after it closed is dropped.
export function useOpening() {
  const shown = useRef(false);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);
  return shown;
}
