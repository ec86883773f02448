export { FeedbackDialog } from "./FeedbackDialog";
export { HelpButton } from "./HelpButton";
