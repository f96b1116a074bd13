import { createContext } from "react";

// Told the id of every message row as it renders; lets tests and the benchmark see which rows a
// change redrew.
export const RowRenderProbe = createContext<(id: string) => void>(() => {});
