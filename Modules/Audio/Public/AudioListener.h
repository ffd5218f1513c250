#pragma once
// AudioListener: where sound is heard. While active and enabled it is in the
// audio manager's listener list; each step it hands its position, velocity and
// orientation to the kit's 3D listener and keeps what sources read of it.
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioSource.h"

class AudioListener : public AudioBehaviour, public IAudioManagedListener
{
    DECLARE_OBJECT_CLASS(AudioListener, AudioBehaviour)
public:
    AudioListener(MemLabelId label, ObjectCreationMode mode);
    ~AudioListener() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

    void JoinUpdateManagers() override;
    void LeaveUpdateManagers() override;
    void Update() override;
    void FixedUpdate() override;
    void UpdateAttributes();
    // Puts the script filters of the game object into the listener group.
    void AttachFilters();

    SoundKit::Vector GetListenerPosition() const override { return m_Position; }
    SoundKit::Vector GetListenerVelocity() const override { return m_Velocity; }
    const float* GetListenerMatrix() const override { return m_Matrix; }
    int GetVelocityUpdateMode() const { return m_VelocityUpdateMode; }

private:
    void DecideVelocityUpdateMode();

    SoundKit::Vector m_Position, m_Velocity;
    int m_VelocityUpdateMode = 0;
    float m_Matrix[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
};
