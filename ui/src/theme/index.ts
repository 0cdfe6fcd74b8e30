export * from "./styles";
export { Field, SegmentedControl, CheckToggle, type SegmentedOption } from "./controls";
