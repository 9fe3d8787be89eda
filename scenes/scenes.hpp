// The ten scene procedures. Each takes no arguments, runs until its
// music-timed end or until it sees ESC, and returns.
#pragma once

namespace qelth::scenes {

void TitleScene();
void WireframeScene();
void WaveScopeScene();
void GreetingsScene();
void TunnelScene();
void StarFieldScene();
void LightRayPictureScene();
void BallTriangleScene();
void CreditsFireScene();
void EndPictureScene();

}  // namespace qelth::scenes
