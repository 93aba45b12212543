/*
 * Implements the context's calls for action lists, particle groups and the source state over one
 * ParticleState_t that the context creates and shares between its four call groups. Most calls
 * that change lists or groups first refuse to run while a list is being recorded, then check
 * indices against the sizes of the lists and groups, throwing the matching PErr type.
 * NewActionList and EndActionList bracket a recording; CallActionList either records a call to a
 * list or runs that list over the current group at once. The source-state setters replace the
 * stored domains with new points or with copies of the caller's domains, and particles made later
 * draw their fields from them.
 */
#include "pAPI.h"

#include "CrtRand.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

namespace PAPI {

namespace {

// Shared guard: throws PErrInNewActionList naming the call when the state is recording, so that
// call cannot change lists or groups in the middle of a recording.
void RefuseWhileRecording(const ParticleState_t* ps, const char* call)
{
    if (ps->recording)
        throw PErrInNewActionList(std::string("Can't call ") + call + " while in NewActionList.");
}

} // namespace

ParticleContext_t::ParticleContext_t()
{
    // One state is allocated and handed to all four call groups, so a call made through any of
    // them sees the same lists, groups and source state.
    ParticleState_t* state = new ParticleState_t;
    PContextActionList_t::PS = state;
    PContextParticleGroup_t::PS = state;
    PContextActions_t::PS = state;
    PContextSourceState_t::PS = state;
}

// The shared state is deleted once, through the action-list part's pointer; the other three parts
// hold the same pointer and do not delete it.
ParticleContext_t::~ParticleContext_t() { delete PContextActionList_t::PS; }

// Action lists.

int PContextActionList_t::GenActionLists(int count)
{
    RefuseWhileRecording(PS, "GenActionLists");
    // Size and count are added in 64 bits, so a count that would push the number of lists past
    // INT_MAX is refused instead of wrapping; e.g. with 10 lists, count 5 adds lists 10 to 14 and
    // returns 10, the first new index.
    const int64_t size = static_cast<int64_t>(PS->lists.size());
    if (count < 0 || size + count > INT_MAX)
        throw PErrActionList("Invalid action list count.");
    PS->lists.resize(static_cast<size_t>(size + count));
    return static_cast<int>(size);
}

void PContextActionList_t::NewActionList(int list)
{
    RefuseWhileRecording(PS, "NewActionList");
    if (list < 0 || list >= static_cast<int>(PS->lists.size()))
        throw PErrActionList("Invalid action list number");
    // A recording always starts from an empty list; actions sent until EndActionList are appended
    // to it.
    PS->lists[list].clear();
    PS->listBeingRecorded = list;
    PS->recording = true;
}

void PContextActionList_t::EndActionList()
{
    if (!PS->recording)
        throw PErrInNewActionList("Can't call EndActionList while not in NewActionList.");
    // Only the recording flag and the list index are reset; the recorded actions stay in the list.
    PS->recording = false;
    PS->listBeingRecorded = -1;
}

void PContextActionList_t::DeleteActionLists(int first, int count)
{
    RefuseWhileRecording(PS, "DeleteActionLists");
    // Summed in 64 bits so that a huge count cannot wrap into range.
    if (first < 0 || static_cast<int64_t>(first) + count > static_cast<int64_t>(PS->lists.size()))
        throw PErrActionList("Invalid action list number.");
    // Lists are cleared, not erased, so every other list keeps its number; a count of zero or less
    // clears nothing.
    for (int i = 0; i < count; ++i)
        PS->lists[first + i].clear();
}

void PContextActionList_t::CallActionList(int list)
{
    if (list < 0 || list >= static_cast<int>(PS->lists.size()))
        throw PErrActionList("Invalid action list number.");
    // While recording, the call is stored as an action flagged needsWholeList, so it runs alone
    // over the whole group and never over a chunk.
    if (PS->recording) {
        std::unique_ptr<PACallActionList> a(new PACallActionList);
        a->list = list;
        a->SetKillsParticles(false);
        a->SetNeedsWholeList(true);
        PS->SendAction(std::move(a));
        return;
    }
    // Run at once: the current group must exist, then the list is checked for cycles, and only
    // then does any of its actions run.
    PS->CurrentGroupOrThrow("CallActionList");
    PS->CheckListCycles(list);
    PS->ExecuteActionList(list);
}

void PContextActionList_t::TimeStep(float dt) { PS->dt = dt; }

// The seed's bits are cast to unsigned, so negative seeds are accepted.
void PContextActionList_t::Seed(int seed) { CrtSrand(static_cast<uint32_t>(seed)); }

// Particle groups.

int PContextParticleGroup_t::GenParticleGroups(int count, int max_particles)
{
    RefuseWhileRecording(PS, "GenParticleGroups");
    const int64_t size = static_cast<int64_t>(PS->groups.size());
    if (count < 0 || size + count > INT_MAX)
        throw PErrParticleGroup("Invalid particle group number 0");
    if (max_particles < 0)
        throw PErrParticleGroup("Invalid max_particles");
    // Storage is reserved once and each new group gets the same maximum; the return value is the
    // first new group's index, as in GenActionLists.
    PS->groups.reserve(static_cast<size_t>(size + count));
    for (int i = 0; i < count; ++i) {
        PS->groups.emplace_back();
        PS->groups.back().SetMax(static_cast<uint32_t>(max_particles));
    }
    return static_cast<int>(size);
}

void PContextParticleGroup_t::DeleteParticleGroups(int first, int p_group_count)
{
    RefuseWhileRecording(PS, "DeleteParticleGroups");
    if (first < 0)
        throw PErrParticleGroup("Invalid particle group number 1");
    if (p_group_count < 1)
        throw PErrParticleGroup("Invalid p_group_count");
    // The end of the range is summed in 64 bits, so a huge count cannot wrap into range.
    if (static_cast<int64_t>(first) + p_group_count > static_cast<int64_t>(PS->groups.size()))
        throw PErrParticleGroup("Invalid particle group number 2");
    // Groups are not erased: their maximum is set to 0 and their slots stay, so the numbers of the
    // other groups do not move.
    for (int i = 0; i < p_group_count; ++i)
        PS->groups[first + i].SetMax(0);
}

void PContextParticleGroup_t::CurrentGroup(int group)
{
    RefuseWhileRecording(PS, "CurrentGroup");
    if (group < 0 || group >= static_cast<int>(PS->groups.size()))
        throw PErrParticleGroup("Invalid particle group number 3");
    // Later group calls, and actions run at once, use this group.
    PS->currentGroup = group;
}

void PContextParticleGroup_t::SetMaxParticles(int max_count)
{
    RefuseWhileRecording(PS, "SetMaxParticles");
    // Checked before the cast to uint32_t, so a negative count cannot become a huge maximum.
    if (max_count < 0)
        throw PErrParticleGroup("Invalid max_count.");
    PS->CurrentGroupOrThrow("SetMaxParticles").SetMax(static_cast<uint32_t>(max_count));
}

int PContextParticleGroup_t::GetMaxParticles()
{
    return static_cast<int>(PS->CurrentGroupOrThrow("GetMaxParticles").GetMaxParticles());
}

int PContextParticleGroup_t::GetGroupCount()
{
    return static_cast<int>(PS->CurrentGroupOrThrow("GetGroupCount").GetCount());
}

int PContextParticleGroup_t::CopyGroup(int p_src_group_num, int index, int copy_count)
{
    RefuseWhileRecording(PS, "CopyGroup");
    if (index < 0)
        throw PErrParticleGroup("index invalid in CopyGroup.");
    if (p_src_group_num < 0 || p_src_group_num >= static_cast<int>(PS->groups.size()))
        throw PErrParticleGroup("Invalid particle group number 4");
    ParticleGroup_t& dest = PS->CurrentGroupOrThrow("CopyGroup");
    const ParticleGroup_t& src = PS->groups[p_src_group_num];
    // n is the smallest of the requested count, the particles the source has from index on, and
    // the room left in the destination; e.g. copy_count 10, source count 8, index 5, destination
    // max 100 with 97 used gives min(10, 3, 3) = 3. A negative result, such as from an index past
    // the source end, copies nothing.
    int64_t n = copy_count;
    n = std::min<int64_t>(n, static_cast<int64_t>(src.GetCount()) - index);
    n = std::min<int64_t>(n, static_cast<int64_t>(dest.GetMaxParticles()) - static_cast<int64_t>(dest.GetCount()));
    if (n < 0)
        n = 0;
    // By index: the source may be the current group itself, which grows as we add.
    for (int64_t i = 0; i < n; ++i)
        dest.Add(src.list[static_cast<size_t>(index + i)]);
    return static_cast<int>(n);
}

int PContextParticleGroup_t::GetParticles(int index, int count, float* position, float* colour,
    float* velocity, float* size, float* age)
{
    RefuseWhileRecording(PS, "GetParticles");
    // The current group is checked here directly, with its own message, instead of through
    // CurrentGroupOrThrow.
    if (PS->currentGroup < 0 || PS->currentGroup >= static_cast<int>(PS->groups.size()))
        throw PErrParticleGroup("GetParticles: Invalid pgroup_id");
    const ParticleGroup_t& g = PS->groups[PS->currentGroup];
    if (index < 0 || count < 0)
        throw PErrParticleGroup("GetParticles: Invalid index or count.");
    const int64_t have = static_cast<int64_t>(g.GetCount());
    int64_t n = count;
    // A count that runs past the end is cut to the particles left, and only an index past the end
    // throws; e.g. 8 particles, index 6, count 5 gives n = 2.
    if (static_cast<int64_t>(index) + n > have) {
        n = have - index;
        if (n < 0)
            throw PErrParticleGroup("GetParticles: index out of bounds.");
    }
    // Each non-null array is filled for n particles: position, velocity and size take 3 floats per
    // particle, colour takes 4 with alpha last, age takes 1; null arrays are skipped.
    for (int64_t i = 0; i < n; ++i) {
        const Particle_t& m = g.list[static_cast<size_t>(index + i)];
        if (position) {
            position[i * 3 + 0] = m.position.x;
            position[i * 3 + 1] = m.position.y;
            position[i * 3 + 2] = m.position.z;
        }
        if (colour) {
            colour[i * 4 + 0] = m.colour.x;
            colour[i * 4 + 1] = m.colour.y;
            colour[i * 4 + 2] = m.colour.z;
            colour[i * 4 + 3] = m.alpha;
        }
        if (velocity) {
            velocity[i * 3 + 0] = m.velocity.x;
            velocity[i * 3 + 1] = m.velocity.y;
            velocity[i * 3 + 2] = m.velocity.z;
        }
        if (size) {
            size[i * 3 + 0] = m.size.x;
            size[i * 3 + 1] = m.size.y;
            size[i * 3 + 2] = m.size.z;
        }
        if (age)
            age[i] = m.age;
    }
    return static_cast<int>(n);
}

int PContextParticleGroup_t::GetParticlePointer(const float*& ptr, size_t& stride, size_t& pos3Ofs,
    size_t& posB3Ofs, size_t& size3Ofs, size_t& vel3Ofs, size_t& velB3Ofs, size_t& color3Ofs,
    size_t& alpha1Ofs, size_t& age1Ofs, size_t& up3Ofs, size_t& rvel3Ofs, size_t& upB3Ofs,
    size_t& mass1Ofs, size_t& data1Ofs, size_t& origin3Ofs)
{
    // The group must exist and hold a particle, since every offset is taken from its first
    // particle.
    const ParticleGroup_t& g = PS->CurrentGroupOrThrow("GetParticlePointer");
    if (g.GetCount() < 1)
        throw PErrParticleGroup("GetParticlePointer called on empty particle group.");
    RefuseWhileRecording(PS, "GetParticlePointer");
    const Particle_t& p0 = g.list[0];
    // All offsets and the stride are counted in floats from the first particle, so a field of
    // particle i lies at ptr[i * stride + offset].
    const float* base = reinterpret_cast<const float*>(&p0);
    ptr = base;
    // With one particle the stride is 0, as the callers have always seen it.
    stride = g.GetCount() > 1 ? sizeof(Particle_t) / sizeof(float) : 0;
    // Offset of a field in floats, found by subtracting the base pointer from the field's address.
    const auto ofs = [base](const void* field) {
        return static_cast<size_t>(static_cast<const float*>(field) - base);
    };
    pos3Ofs = ofs(&p0.position);
    posB3Ofs = ofs(&p0.positionB);
    size3Ofs = ofs(&p0.size);
    vel3Ofs = ofs(&p0.velocity);
    velB3Ofs = ofs(&p0.velocityB);
    color3Ofs = ofs(&p0.colour);
    alpha1Ofs = ofs(&p0.alpha);
    age1Ofs = ofs(&p0.age);
    up3Ofs = ofs(&p0.up);
    rvel3Ofs = ofs(&p0.rotVelocity);
    upB3Ofs = ofs(&p0.upB);
    mass1Ofs = ofs(&p0.mass);
    data1Ofs = ofs(&p0.data);
    origin3Ofs = ofs(&p0.origin);
    // Returns the particle count, which bounds i in the indexing above.
    return static_cast<int>(g.GetCount());
}

void PContextParticleGroup_t::BirthCallback(ParticleCallback_t callback, uint64_t data)
{
    RefuseWhileRecording(PS, "BirthCallback");
    // The callback and its data are stored on the current group only.
    PS->CurrentGroupOrThrow("BirthCallback").SetBirthCallback(callback, data);
}

void PContextParticleGroup_t::DeathCallback(ParticleCallback_t callback, uint64_t data)
{
    RefuseWhileRecording(PS, "DeathCallback");
    PS->CurrentGroupOrThrow("DeathCallback").SetDeathCallback(callback, data);
}

void PContextParticleGroup_t::SetWorkingSetSize(unsigned bytes)
{
    // A chunk of no particles would never get through a group.
    if (bytes < sizeof(Particle_t))
        throw PErrInvalidValue("SetWorkingSetSize: working set smaller than one particle.");
    // The working set is kept as a count of whole particles, rounded down; e.g. if a particle took
    // 100 bytes, 1050 bytes would give 10.
    PS->workingSetSize = static_cast<int>(bytes / sizeof(Particle_t));
}

// Source state.

void PContextSourceState_t::SourceColor(float r, float g, float b, float alpha)
{
    // Forwards to the pVec form.
    SourceColor(pVec(r, g, b), alpha);
}

void PContextSourceState_t::SourceColor(const pVec& colour, float alpha)
{
    // A fixed colour becomes a point domain, and alpha a point with the same value in all three
    // components; a particle made by Vertex reads only the x component of the alpha draw.
    PS->sourceState.colour.reset(new PDPoint(colour));
    PS->sourceState.alpha.reset(new PDPoint(pVec(alpha, alpha, alpha)));
}

void PContextSourceState_t::SourceColor(const pDomain& colour)
{
    PS->sourceState.colour.reset(colour.Copy());
    // Given a colour domain alone, alpha is reset to a point at 1.
    PS->sourceState.alpha.reset(new PDPoint(pVec(1.0f)));
}

void PContextSourceState_t::SourceColor(const pDomain& colour, const pDomain& alpha)
{
    // The source state owns what Copy() returns, in place of the domain it held before.
    PS->sourceState.colour.reset(colour.Copy());
    PS->sourceState.alpha.reset(alpha.Copy());
}

// Each setter replaces one domain of the source state; particles made later draw that field from
// it.
void PContextSourceState_t::SourceUp(const pVec& up) { PS->sourceState.up.reset(new PDPoint(up)); }
void PContextSourceState_t::SourceUp(const pDomain& up) { PS->sourceState.up.reset(up.Copy()); }

void PContextSourceState_t::SourceVelocity(const pVec& velocity)
{
    PS->sourceState.velocity.reset(new PDPoint(velocity));
}
void PContextSourceState_t::SourceVelocity(const pDomain& velocity)
{
    PS->sourceState.velocity.reset(velocity.Copy());
}

void PContextSourceState_t::SourceRotVelocity(const pVec& rotVelocity)
{
    PS->sourceState.rotVelocity.reset(new PDPoint(rotVelocity));
}
void PContextSourceState_t::SourceRotVelocity(const pDomain& rotVelocity)
{
    PS->sourceState.rotVelocity.reset(rotVelocity.Copy());
}

void PContextSourceState_t::SourceVertexB(const pVec& vertexB)
{
    PS->sourceState.vertexB.reset(new PDPoint(vertexB));
}
void PContextSourceState_t::SourceVertexB(const pDomain& vertexB)
{
    PS->sourceState.vertexB.reset(vertexB.Copy());
}

void PContextSourceState_t::SourceSize(const pVec& size) { PS->sourceState.size.reset(new PDPoint(size)); }
void PContextSourceState_t::SourceSize(const pDomain& size) { PS->sourceState.size.reset(size.Copy()); }

// When set, a new particle's vertex B is its own position and the vertexB domain is not drawn
// from.
void PContextSourceState_t::SourceVertexBFromPosition(bool fromPosition)
{
    PS->sourceState.vertexBFromPosition = fromPosition;
}
void PContextSourceState_t::SourceMass(float mass) { PS->sourceState.mass = mass; }
// A new particle's age is age plus a normal draw with spread sigma.
void PContextSourceState_t::SourceAge(float age, float sigma)
{
    PS->sourceState.age = age;
    PS->sourceState.ageSigma = sigma;
}
void PContextSourceState_t::SourceData(uint64_t data) { PS->sourceState.data = data; }
void PContextSourceState_t::ResetSourceState() { PS->sourceState.Reset(); }

} // namespace PAPI
