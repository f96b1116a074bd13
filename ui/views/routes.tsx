import { Navigate, type RouteObject } from "react-router";
import {
  ConfirmEmailScreen,
  ForgotPasswordScreen,
  NewPasswordScreen,
  RegisterScreen,
  SignInScreen,
} from "./auth";
import { InvitePage } from "./invites";
import { PrivacyPage } from "./privacy/PrivacyPage";
import { ChannelIndex, TextRoomView } from "./channel";
import { ChannelLayout } from "./shell/ChannelLayout";
import { RouteRoot, SignedInGate, SignedOutGate } from "./shell/Gates";
import { HomeLayout } from "./shell/HomeLayout";
import { NotFoundView } from "./shell/NotFoundView";
import { DirectChatView, FriendsView } from "./people";
import { VoiceRoomView } from "./voice/VoiceRoomView";

// Every path of the app. Paths outside the table land in the Home layout's not-found view.
export const routes: RouteObject[] = [
  {
    element: <RouteRoot />,
    children: [
      {
        element: <SignedOutGate />,
        children: [
          { path: "/sign-in", element: <SignInScreen /> },
          { path: "/register", element: <RegisterScreen /> },
          { path: "/forgot-password", element: <ForgotPasswordScreen /> },
        ],
      },
      { path: "/confirm-email", element: <ConfirmEmailScreen /> },
      { path: "/reset-password", element: <NewPasswordScreen /> },
      { path: "/privacy", element: <PrivacyPage /> },
      // The desktop program opens the document by its file name; the app starts at its root.
      { path: "/index.html", element: <Navigate to="/" replace /> },
      {
        element: <SignedInGate />,
        children: [
          { path: "/", element: <Navigate to="/friends" replace /> },
          {
            element: <HomeLayout />,
            children: [
              { path: "/friends", element: <FriendsView /> },
              { path: "/direct/:friendId", element: <DirectChatView /> },
              { path: "/invite", element: <InvitePage /> },
              { path: "*", element: <NotFoundView /> },
            ],
          },
          {
            path: "/channels/:channelId",
            element: <ChannelLayout />,
            children: [
              { index: true, element: <ChannelIndex /> },
              { path: "text/:roomId", element: <TextRoomView /> },
              { path: "voice/:roomId", element: <VoiceRoomView /> },
            ],
          },
        ],
      },
    ],
  },
];
