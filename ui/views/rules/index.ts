export * from "./input";
export * from "./failures";
